// The sysop's upload tester (an archive test, a virus scanner) run on one
// received file before it is put in place.
#ifndef TOVRA_PROCESS_UPLOAD_TESTER_H_
#define TOVRA_PROCESS_UPLOAD_TESTER_H_

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace tovra {

struct UploadTest {
  std::string tester;     // host path of the sysop's tester
  std::string file;       // host path of the received file
  std::string file_name;  // the file's name as its record will carry it
  std::string uploader;   // the uploader's name
  /// The local screen, where the tester's output goes; -1: nowhere.
  int screen_fd = -1;
  /// When set, the tester's standard output and standard error go to it
  /// instead, line by line as they come, each line without its LF (nor a
  /// CR before it) and cut at 256 bytes, the rest of it dropped (screen_fd
  /// is not used): a screen that takes no output then never holds the
  /// tester, and the verdict holds its last line.
  std::function<void(std::string_view)> show_line;
  std::chrono::seconds time_limit{60};
  /// Between SIGTERM at the time limit and SIGKILL.
  std::chrono::milliseconds kill_grace{5'000};
  /// The door kit's clock check, called at least once a second meanwhile;
  /// when it stops the program, the tester's group is killed first.
  std::function<void()> tick;
};

struct UploadTestVerdict {
  enum class Kind {
    kPassed,    // exit code 0, and the file still there as a regular file
    kBad,       // exit code 1: the tester says the file is bad
    kUntested,  // anything else: the test could not be made
  };
  Kind kind = Kind::kUntested;
  /// For the sysop log: "exit code 1" for a bad file; for one that could
  /// not be tested "exit code 3", "signal 11 (SEGV)", "timed out", "could
  /// not be started", "file removed", "not a regular file" (or "file not
  /// reachable" when it can no longer be looked at). Empty when it passed.
  std::string reason;
  /// With "could not be started": the errno of what failed.
  int start_error = 0;
  /// With show_line: the last line of the tester's output that holds more
  /// than blanks, as it was shown (at most 256 bytes); empty when none.
  std::string last_output;

  bool passed() const { return kind == Kind::kPassed; }

  /// A file the test could not be made of, for `reason`.
  static UploadTestVerdict Untested(std::string reason, int start_error = 0) {
    UploadTestVerdict v;
    v.reason = std::move(reason);
    v.start_error = start_error;
    return v;
  }
};

/// Runs the tester with three arguments, the file's host path, its name and
/// the uploader's name, each as it is (no shell); standard input /dev/null,
/// its output to the screen (or show_line), none of this process's other
/// descriptors, in a process group of its own that ends with it, reaching
/// no other process (ConfineTester). The file
/// passes when the tester exits with code 0 and the file is still there as
/// a regular file (not a symbolic link), and is bad when it exits with code
/// 1; every other end is a test that could not be made. Never stops the
/// program itself; the tick and show_line may.
UploadTestVerdict RunUploadTester(const UploadTest& test);

}  // namespace tovra

#endif  // TOVRA_PROCESS_UPLOAD_TESTER_H_
