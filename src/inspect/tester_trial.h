// The upload tester (UL_TEST) tried before any caller meets it: run as the
// door runs it (process/upload_tester.h: its three arguments, UL_TEST_SECS,
// standard input /dev/null, a process group of its own, its confinement)
// on a harmless file of the check's own in a scratch directory outside the
// BBS tree. A tester that does not pass such a file would hold every
// upload in BAD_UL_DIR (or leave it in HS_UL_DIR) as "could not be tested",
// or refuse it.
#ifndef TOVRA_INSPECT_TESTER_TRIAL_H_
#define TOVRA_INSPECT_TESTER_TRIAL_H_

#include <optional>
#include <string_view>

#include "config/settings.h"
#include "dos/dos.h"
#include "inspect/check_findings.h"

namespace tovra {

/// The name and uploader the tester is given with the harmless file.
inline constexpr std::string_view kTrialFileName = "TOVRACHK.TXT";
inline constexpr std::string_view kTrialUploader = "Tovra Check";

/// Runs UL_TEST on the harmless file; a kUlTestFails finding when it does
/// not pass it (why, and the tester's last output line), nothing when it
/// does or UL_TEST is not set. Stops only when the scratch file cannot be
/// made.
std::optional<ConfigProblem> TryTheTester(Dos& dos, const Settings& settings);

}  // namespace tovra

#endif  // TOVRA_INSPECT_TESTER_TRIAL_H_
