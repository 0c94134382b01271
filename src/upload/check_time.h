// The time the upload checks still to make (the tester, the FILE_ID.DIZ
// import) get once the caller is gone: a hang-up or his time used up lets
// the run finish his upload without him, within a bounded time; what is
// not decided by then is left to the next run on the node, as after a kill.
#ifndef TOVRA_UPLOAD_CHECK_TIME_H_
#define TOVRA_UPLOAD_CHECK_TIME_H_

#include <chrono>
#include <cstddef>
#include <string>

#include "door/door_kit.h"

namespace tovra {

/// The checks' time, in all, from the moment the caller is gone.
inline constexpr std::chrono::seconds kChecksWithoutCaller{60};

/// Thrown by CheckTime once the checks' time is up: the check under way is
/// ended (its program with its process group) and none is begun after it.
struct ChecksOutOfTime {};

/// Whether the caller is gone and the checks' time since is up.
bool ChecksTimeUp(const DoorKit& kit);

/// The sysop log's line of a run whose checks' time ran out, `files`
/// left to check for the next run: "-- TOVRA: 3 files left unchecked for
/// the next run: 60 s without the caller".
std::string ChecksLeftLine(size_t files);

/// The clock check of a check under way (the tester, a DIZ reader), at
/// least once a second: the kit's (which may find the caller gone), then
/// the checks' time: throws ChecksOutOfTime when it is up.
void CheckTime(DoorKit& kit);

}  // namespace tovra

#endif  // TOVRA_UPLOAD_CHECK_TIME_H_
