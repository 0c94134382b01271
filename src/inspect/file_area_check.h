// `tovra-inspect check`: the sysop's look at the file area of a node, run
// in the node directory. It reads tovra.cfg as the door does, opens every
// file for reading only, changes nothing, and finds:
//   - problems of tovra.cfg itself (inspect/config_check.h); where it
//     leaves a setting unset or names no directory, what that setting
//     leads to is not looked at;
//   - files in TAG_UL_DIR that no record of the upload directory data file
//     names, and records whose file is not there (names compared with their
//     letters folded; the data file and the index by content are no such
//     files);
//   - file names that more than one record carries;
//   - a partial record at the end of the data file or of the user list;
//   - records still waiting for a description, with their age in days;
//   - files left in HS_UL_DIR, and the files in BAD_UL_DIR with their age;
//   - a journal of a stopped run (.tovra\TOVRA.JNL, and TOVRA.JNL that an
//     earlier release left in the node directory);
//   - with DUPE_CONTENT on, an index by content (TOVRA.IDX) that is
//     missing, damaged, of another directory, stale or read in part;
//   - a sysop log that does not end with CR LF, or with a Ctrl-Z in its
//     last 128 bytes.
// It reads the data file once, block by block, and lists each directory
// once. A directory found in a listing is no file: it is not reported.
#ifndef TOVRA_INSPECT_FILE_AREA_CHECK_H_
#define TOVRA_INSPECT_FILE_AREA_CHECK_H_

#include "dos/dos.h"
#include "inspect/check_findings.h"

namespace tovra {

/// Checks the file area of the node whose directory is the current one. A
/// failed file operation (tovra.cfg, the data file, the user list or the
/// sysop log missing, a directory refused) stops with its DOS error
/// number, as it would stop the door.
CheckFindings CheckFileArea(Dos& dos, bool try_tester = true);

}  // namespace tovra

#endif  // TOVRA_INSPECT_FILE_AREA_CHECK_H_
