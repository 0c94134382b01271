// The part of `tovra-inspect check` that looks at tovra.cfg itself, as the
// door reads it: its line ends and byte-order mark, keys missing or
// unknown, values cut or not what their keys take (inspect/value_check.h),
// the directories it names, the upload tester's program.
#ifndef TOVRA_INSPECT_CONFIG_CHECK_H_
#define TOVRA_INSPECT_CONFIG_CHECK_H_

#include <vector>

#include "config/settings.h"
#include "dos/dos.h"
#include "inspect/check_findings.h"

namespace tovra {

/// Reads tovra.cfg in the current directory into `settings`, exactly as the
/// door's ReadSettings does (opening it once), and returns its problems.
/// Stops as the door does when tovra.cfg cannot be read.
std::vector<ConfigProblem> ReadAndCheckConfig(Dos& dos, Settings& settings);

}  // namespace tovra

#endif  // TOVRA_INSPECT_CONFIG_CHECK_H_
