// The end of the sysop log, as the next run of the door will find it: a
// last line without its CR LF, which the next line would join, and a Ctrl-Z
// in the last 128 bytes, where the next run cuts the log.
#ifndef TOVRA_INSPECT_SYSOP_LOG_END_H_
#define TOVRA_INSPECT_SYSOP_LOG_END_H_

#include <string_view>
#include <vector>

#include "dos/dos.h"
#include "inspect/check_findings.h"

namespace tovra {

/// Opens the log at `dos_path` for reading, reads its last 128 bytes and
/// tells what is wrong with them; an empty log has nothing wrong. A failed
/// file operation stops with its DOS error number.
std::vector<SysopLogProblem> CheckSysopLogEnd(Dos& dos, std::string_view dos_path);

}  // namespace tovra

#endif  // TOVRA_INSPECT_SYSOP_LOG_END_H_
