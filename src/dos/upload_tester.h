// The sysop's upload tester (an archive test, a virus scanner) run on one
// received file before it is put in place.
#ifndef TOVRA_DOS_UPLOAD_TESTER_H_
#define TOVRA_DOS_UPLOAD_TESTER_H_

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
  /// instead, piece by piece as they come (screen_fd is not used): a
  /// screen that takes no output then never holds the tester.
  std::function<void(std::string_view)> show_output;
  std::chrono::seconds time_limit{60};
  /// Between SIGTERM at the time limit and SIGKILL.
  std::chrono::milliseconds kill_grace{5'000};
  /// The door kit's clock check, called at least once a second meanwhile;
  /// when it stops the program, the tester's group is killed first.
  std::function<void()> tick;
};

struct UploadTestVerdict {
  bool passed = false;
  /// Why the file failed, for the sysop log: "exit code 3",
  /// "signal 11 (SEGV)", "timed out", "could not be started",
  /// "file removed", "not a regular file" (or "file not reachable" when it
  /// can no longer be looked at). Empty when it passed.
  std::string reason;
  /// With "could not be started": the errno of what failed.
  int start_error = 0;

  /// A file that failed, for `reason`.
  static UploadTestVerdict Failed(std::string reason, int start_error = 0) {
    UploadTestVerdict v;
    v.reason = std::move(reason);
    v.start_error = start_error;
    return v;
  }
};

/// Runs the tester with three arguments, the file's host path, its name and
/// the uploader's name, each as it is (no shell); standard input /dev/null,
/// its output to the screen (or show_output), none of this process's other descriptors, in a
/// process group of its own that ends with it. The file passes when the
/// tester exits with code 0 and the file is still there as a regular file
/// (not a symbolic link). Never stops the program itself; the tick may.
UploadTestVerdict RunUploadTester(const UploadTest& test);

}  // namespace tovra

#endif  // TOVRA_DOS_UPLOAD_TESTER_H_
