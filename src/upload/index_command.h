// tovra --index: run by the sysop in a node directory, it brings the index
// by content of the node's upload area (TOVRA.IDX beside the upload
// directory data file) up to every file of TAG_UL_DIR, as
// upload/index_refresh.h does, for as long as that takes: files that the
// index holds unchanged are not read again, and the work is put in place
// as it goes, so that one killed midway and run again goes on from where
// it was.
#ifndef TOVRA_UPLOAD_INDEX_COMMAND_H_
#define TOVRA_UPLOAD_INDEX_COMMAND_H_

#include "dos/dos.h"

namespace tovra {

/// Reads tovra.cfg in the current directory and makes the index current;
/// on a terminal (`terminal`: standard output is one) a progress bar
/// (files, bytes, time left), then one line that sums it up. Returns the
/// exit code: 0 when done, else that of the stop (a run-time error's
/// number).
int RunIndexCommand(Dos& dos, bool terminal);

}  // namespace tovra

#endif  // TOVRA_UPLOAD_INDEX_COMMAND_H_
