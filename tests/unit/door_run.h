// The whole door run in-process, for the tests that run it over a scratch
// BBS tree: a caller who answers every description prompt, and the
// run-time error report taken where the test can read it.
#ifndef TOVRA_TESTS_UNIT_DOOR_RUN_H_
#define TOVRA_TESTS_UNIT_DOOR_RUN_H_

#include <cstdio>
#include <memory>
#include <string>

#include "door/line.h"
#include "dos/dos.h"

namespace tovra {

/// The caller: answers each prompt he is waited on for with AnswerFor(its
/// file name) (upload_run_scenario.h) and never hangs up. A wait with no
/// new prompt drops the carrier instead, so that a run waiting for
/// anything else ends (exit code 1) rather than hanging.
std::unique_ptr<Line> OpenAnsweringCaller();

/// Runs the door over `dos` (the tree's node directory its current one)
/// with the answering caller on its line; returns the exit code.
int RunDoorWithAnsweringCaller(Dos& dos);

/// Takes the run-time error report, which the program writes with a plain
/// write() to its report descriptor, outside the Dos seam.
class ReportCapture {
 public:
  ReportCapture();
  ~ReportCapture();
  ReportCapture(const ReportCapture&) = delete;
  ReportCapture& operator=(const ReportCapture&) = delete;

  /// What was written since the last call.
  std::string Take();

 private:
  std::FILE* file_;
};

}  // namespace tovra

#endif  // TOVRA_TESTS_UNIT_DOOR_RUN_H_
