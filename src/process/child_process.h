// A program, or a function of this one, run in a child process that can
// reach nothing of the run: never through a shell, in a process group of
// its own, standard input /dev/null, standard output and error where the
// caller says, no other descriptor but those handed on, and a wall-clock
// limit. The wait goes on calling the caller's clock check, and reports how
// the child ended; starting, waiting and ending it never stop the program.
#ifndef TOVRA_PROCESS_CHILD_PROCESS_H_
#define TOVRA_PROCESS_CHILD_PROCESS_H_

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra {

struct ChildOptions {
  /// Standard output and standard error: this descriptor (the local
  /// screen), or /dev/null when -1.
  int output_fd = -1;
  /// Standard output goes into a pipe instead, whose first `output_cap`
  /// bytes come back in ChildResult::output (the rest is read and dropped);
  /// standard error still goes to output_fd.
  bool capture_output = false;
  size_t output_cap = 64 * 1024;
  /// With capture_output: standard error goes into the same pipe.
  bool capture_errors = false;
  /// With capture_output: each piece of the output as it comes (all of it,
  /// whatever output_cap keeps). When it throws, the child's group is
  /// killed and the child reaped, and the exception goes on.
  std::function<void(std::string_view)> on_output;
  /// Descriptors handed on to the child, as 3, 4, ... in this order (at
  /// most 64). Every other descriptor of this process is closed in the child.
  std::vector<int> pass_fds;
  /// After this long the child's process group gets SIGTERM, and SIGKILL
  /// `kill_grace` later (at once when that is zero).
  std::chrono::milliseconds time_limit{60'000};
  std::chrono::milliseconds kill_grace{5'000};
  /// Called as the wait begins and at least once a second after, while the
  /// child runs (the door kit's clock check). When it throws, the child's
  /// group is killed and the child reaped, and the exception goes on.
  std::function<void()> tick;
  /// RunProgram only: called in the child right before the program is
  /// started, its descriptors in place (to confine it, say).
  std::function<void()> before_exec;
};

struct ChildResult {
  enum class End {
    kExited,      // exit_code holds its exit code
    kSignaled,    // signal holds the signal that ended it
    kTimedOut,    // it outlived the time limit, and its group was ended
    kNotStarted,  // error holds the errno of what failed (a pipe, fork, exec)
  };
  End end = End::kNotStarted;
  int exit_code = 0;
  int signal = 0;
  int error = 0;
  std::string output;       // with capture_output
  bool output_cut = false;  // more than output_cap bytes came
};

/// Runs the program at the host path argv[0] (no search of PATH) with the
/// arguments argv, each passed as it is. When it has ended, what is left of
/// its process group is killed.
ChildResult RunProgram(const std::vector<std::string>& argv, const ChildOptions& options);

/// Runs `body` in a forked child, set up as for a program; its result is the
/// child's exit code (an exception out of it gives 125). The child ends with
/// _exit: no exit action, no buffer of this process is run or flushed there.
ChildResult RunInChild(const std::function<int()>& body, const ChildOptions& options);

}  // namespace tovra

#endif  // TOVRA_PROCESS_CHILD_PROCESS_H_
