// The files that the door opens, looked at as the door will open them:
// those that tovra.cfg names (the key table's file kinds: the caller log,
// the user list, the sysop log, the upload directory data file) and its
// own (tovra.cfg, HS.LOG when there is one, the node directory, where it
// makes its state directory, and that directory, where it writes its
// journal). Each must be there, of its kind, and readable (and
// writable, where the door writes it) by the user that runs the check,
// who is to be the BBS's.
#ifndef TOVRA_INSPECT_FILE_ACCESS_CHECK_H_
#define TOVRA_INSPECT_FILE_ACCESS_CHECK_H_

#include <optional>
#include <string>
#include <vector>

#include "config/settings.h"
#include "dos/dos.h"
#include "inspect/check_findings.h"

namespace tovra {

/// What keeps the door from opening the file `path` (named by the setting
/// `key`; empty for none) as it does: for reading, and writing too when
/// `writes`; nothing when it can. Changes nothing, never stops.
std::optional<FileProblem> CheckFile(Dos& dos, const std::string& key, const std::string& path,
                                     bool writes);

/// CheckFile of every file that `settings` names, then of HS.LOG (when it
/// is there), of the node directory and of its state directory.
std::vector<FileProblem> CheckFileAccess(Dos& dos, const Settings& settings);

}  // namespace tovra

#endif  // TOVRA_INSPECT_FILE_ACCESS_CHECK_H_
