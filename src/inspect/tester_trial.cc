/*
 * Turns one run of the tester into at most one finding. An unset UL_TEST ends it at once, and a
 * program that does not resolve is reported before a scratch file is made; after that the verdict
 * of RunUploadTester decides.
 */
#include "inspect/tester_trial.h"

#include <cerrno>
#include <chrono>
#include <string>

#include "dos/console_break.h"
#include "dos/scratch_directory.h"
#include "process/upload_tester.h"

namespace tovra {
namespace {

constexpr std::string_view kHarmless =
    "A harmless text file that tovra-inspect check gives the upload tester (UL_TEST),\r\n"
    "so as to try it before a caller's upload meets it. It holds no archive and no\r\n"
    "program: a tester that works passes it.\r\n";

}  // namespace

std::optional<ConfigProblem> TryTheTester(Dos& dos, const Settings& settings) {
  if (settings.ul_test.empty()) return std::nullopt;
  ConfigProblem found{ConfigProblem::Kind::kUlTestFails, "UL_TEST", settings.ul_test, "", ""};
  ProgramPath program = dos.ResolveProgram(settings.ul_test);
  if (!program.ok()) {
    found.read = "could not be started";
    return found;
  }
  // Declared in the function's own scope so that it outlives the run, which reads the file inside
  // it.
  ScratchDirectory scratch;
  UploadTest test;
  test.tester = program.host_path;
  test.file = scratch.WriteFile(kTrialFileName, kHarmless);
  test.file_name = kTrialFileName;
  test.uploader = kTrialUploader;
  test.time_limit = std::chrono::seconds(settings.ul_test_secs);
  // Ctrl-C ends the tester's group and the check.
  test.tick = [] { CheckBreak(); };
  test.show_line = [](std::string_view) {};  // the verdict keeps its last line
  UploadTestVerdict verdict = RunUploadTester(test);
  if (verdict.passed()) return std::nullopt;
  // kBad means the tester ran and turned the file down; the other kinds that did not pass are
  // worded as no verdict on the file.
  found.read = verdict.kind == UploadTestVerdict::Kind::kBad
                   ? "upload test, " + verdict.reason
                   : "could not be tested, " + verdict.reason;
  found.detail = verdict.last_output;
  return found;
}

}  // namespace tovra
