/*
 * Ends the upload checks a bounded time after the caller is gone, with CheckTime polled from
 * inside a running check.
 */
#include "upload/check_time.h"

#include <string>

namespace tovra {

bool ChecksTimeUp(const DoorKit& kit) {
  std::optional<std::chrono::steady_clock::duration> gone = kit.TimeWithoutCaller();
  // No value means the caller is still there; exactly 60 s counts as up.
  return gone && *gone >= kChecksWithoutCaller;
}

std::string ChecksLeftLine(size_t files) {
  return "-- TOVRA: " + std::to_string(files) + (files == 1 ? " file" : " files") +
         " left unchecked for the next run: " + std::to_string(kChecksWithoutCaller.count()) +
         " s without the caller";
}

void CheckTime(DoorKit& kit) {
  kit.CheckClock();
  if (ChecksTimeUp(kit)) throw ChecksOutOfTime{};
}

}  // namespace tovra
