// Whether the door's moves can be made: a file is moved by a rename, which
// cannot cross from one file system to another (the door stops with run-time
// error 17, and so does every later run, finishing the same journal). So
// HS_UL_DIR (unless it is TAG_UL_DIR itself) and BAD_UL_DIR must lie on
// the file system of TAG_UL_DIR.
#ifndef TOVRA_INSPECT_FILE_SYSTEMS_CHECK_H_
#define TOVRA_INSPECT_FILE_SYSTEMS_CHECK_H_

#include <vector>

#include "config/settings.h"
#include "dos/dos.h"
#include "inspect/check_findings.h"

namespace tovra {

/// The directory settings that lie on another file system than
/// TAG_UL_DIR; none that names no directory is looked at (that is a
/// finding of its own).
std::vector<ConfigProblem> CheckFileSystems(Dos& dos, const Settings& settings);

}  // namespace tovra

#endif  // TOVRA_INSPECT_FILE_SYSTEMS_CHECK_H_
