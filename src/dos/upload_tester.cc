/*
 * Runs an external program on one received file and turns the way it ended into a verdict.
 * RunUploadTester copies the request into ChildOptions, lets RunProgram see the child to its end,
 * and looks at the file itself only after exit code 0, so the first failure found gives the
 * reason.
 */
#include "dos/upload_tester.h"

#include <string.h>
#include <sys/stat.h>

#include <cerrno>

#include "dos/child_process.h"

namespace tovra {
namespace {

std::string SignalReason(int sig) {
  std::string reason = "signal " + std::to_string(sig);
  // sigabbrev_np leaves out the SIG prefix and returns null for a number it doesn't know; the
  // reason then stays at the bare number.
  if (const char* name = sigabbrev_np(sig)) reason += std::string(" (") + name + ")";
  return reason;
}

}  // namespace

UploadTestVerdict RunUploadTester(const UploadTest& test) {
  ChildOptions options;
  options.output_fd = test.screen_fd;
  options.time_limit = test.time_limit;
  options.kill_grace = test.kill_grace;
  options.tick = test.tick;
  if (test.show_output) {
    options.capture_output = true;
    options.capture_errors = true;
    options.output_cap = 0;  // shown, not kept
    options.on_output = test.show_output;
  }
  ChildResult r = RunProgram({test.tester, test.file, test.file_name, test.uploader}, options);

  switch (r.end) {
    case ChildResult::End::kNotStarted:
      return UploadTestVerdict::Failed("could not be started", r.error);
    case ChildResult::End::kTimedOut:
      return UploadTestVerdict::Failed("timed out");
    case ChildResult::End::kSignaled:
      return UploadTestVerdict::Failed(SignalReason(r.signal));
    case ChildResult::End::kExited:
      if (r.exit_code != 0)
        return UploadTestVerdict::Failed("exit code " + std::to_string(r.exit_code));
      break;
  }
  struct stat st;
  // lstat, not stat: a symbolic link left here would otherwise be judged by its target.
  if (::lstat(test.file.c_str(), &st) != 0)
    return UploadTestVerdict::Failed(errno == ENOENT ? "file removed" : "file not reachable");
  if (!S_ISREG(st.st_mode)) return UploadTestVerdict::Failed("not a regular file");
  UploadTestVerdict v;
  v.passed = true;
  return v;
}

}  // namespace tovra
