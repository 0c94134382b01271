// The part of `tovra-inspect check` that looks at tovra.cfg itself, as the
// door reads it: its line ends, keys missing or unknown, values cut, the
// directories it names, the upload tester; and the files waiting in
// BAD_UL_DIR.
#ifndef TOVRA_INSPECT_CONFIG_CHECK_H_
#define TOVRA_INSPECT_CONFIG_CHECK_H_

#include <cstdint>
#include <vector>

#include "config/settings.h"
#include "dos/dos.h"
#include "inspect/check_findings.h"

namespace tovra {

/// Reads tovra.cfg in the current directory into `settings`, exactly as the
/// door's ReadSettings does (opening it once), and returns its problems.
/// Stops as the door does when tovra.cfg cannot be read.
std::vector<ConfigProblem> ReadAndCheckConfig(Dos& dos, Settings& settings);

/// The files in BAD_UL_DIR (none when it is unset or names no directory),
/// in byte order, with their age in days against the day number `today`.
std::vector<BadUpload> ListBadUploads(Dos& dos, const Settings& settings, uint16_t today);

}  // namespace tovra

#endif  // TOVRA_INSPECT_CONFIG_CHECK_H_
