/*
 * Runs the tester as a child process and makes a verdict of how it ended and what it left in the
 * file's place. RunUploadTester fills in the child's options and hands the result to Judge. With
 * show_line set, the captured output passes through an OutputLines, which has to live until the
 * run is over because the output callback holds a reference to it.
 */
#include "process/upload_tester.h"

#include <string.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string_view>

#include "process/child_process.h"
#include "process/confinement.h"
#include "textutil/output_lines.h"

namespace tovra {
namespace {

std::string SignalReason(int sig) {
  std::string reason = "signal " + std::to_string(sig);
  // The name comes without its SIG, as in "signal 11 (SEGV)"; a number with no name gives null and
  // stands alone.
  if (const char* name = sigabbrev_np(sig)) reason += std::string(" (") + name + ")";
  return reason;
}

// The verdict of a tester that ended as `r`.
UploadTestVerdict Judge(const UploadTest& test, const ChildResult& r) {
  switch (r.end) {
    case ChildResult::End::kNotStarted:
      return UploadTestVerdict::Untested("could not be started", r.error);
    case ChildResult::End::kTimedOut:
      return UploadTestVerdict::Untested("timed out");
    case ChildResult::End::kSignaled:
      return UploadTestVerdict::Untested(SignalReason(r.signal));
    case ChildResult::End::kExited:
      // Decided before the file is looked at, so a tester that removes a bad file itself still
      // gives kBad.
      if (r.exit_code == 1) {
        UploadTestVerdict v = UploadTestVerdict::Untested("exit code 1");
        v.kind = UploadTestVerdict::Kind::kBad;
        return v;
      }
      if (r.exit_code != 0)
        return UploadTestVerdict::Untested("exit code " + std::to_string(r.exit_code));
      break;
  }
  struct stat st;
  // lstat does not follow a symbolic link, so a link left in the file's place fails the next check
  // even when it points to a regular file.
  if (::lstat(test.file.c_str(), &st) != 0)
    return UploadTestVerdict::Untested(errno == ENOENT ? "file removed" : "file not reachable");
  if (!S_ISREG(st.st_mode)) return UploadTestVerdict::Untested("not a regular file");
  UploadTestVerdict v;
  v.kind = UploadTestVerdict::Kind::kPassed;
  return v;
}

}  // namespace

UploadTestVerdict RunUploadTester(const UploadTest& test) {
  ChildOptions options;
  options.output_fd = test.screen_fd;
  options.time_limit = test.time_limit;
  options.kill_grace = test.kill_grace;
  options.tick = test.tick;
  // Trusted with the files, not with the other processes of the machine.
  options.before_exec = [processes = ProcessLimitNow()] { ConfineTester(processes); };
  std::optional<OutputLines> lines;
  if (test.show_line) {
    lines.emplace(test.show_line);
    options.capture_output = true;
    options.capture_errors = true;
    options.output_cap = 0;  // shown, not kept
    options.on_output = [&lines](std::string_view piece) { lines->Add(piece); };
  }
  ChildResult r = RunProgram({test.tester, test.file, test.file_name, test.uploader}, options);
  // Has to come before LastNonEmpty, so that a last line without its LF counts too.
  if (lines) lines->Finish();
  UploadTestVerdict v = Judge(test, r);
  if (lines) v.last_output = lines->LastNonEmpty();
  return v;
}

}  // namespace tovra
