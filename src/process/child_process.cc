#include "process/child_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "dos/eintr.h"
#include "dos/unique_fd.h"

namespace tovra {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kTickEvery{1000};
// Without a pidfd the end of the child is looked for this often.
constexpr milliseconds kExitPollEvery{50};
constexpr int kBodyThrew = 125;
constexpr int kExecFailed = 127;

/// What the child gets where, taken in the parent before the fork.
struct ChildPlan {
  int null_fd;
  int stdout_fd;
  int stderr_fd;
  const std::vector<int>* pass_fds;
  int status_fd;  // the write end of the status pipe (close-on-exec)
};

void CloseFrom(int first) {
#ifdef SYS_close_range
  if (::syscall(SYS_close_range, first, ~0U, 0) == 0) return;
#endif
  rlimit limit;
  int top = 65536;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < static_cast<rlim_t>(top))
    top = static_cast<int>(limit.rlim_cur);
  for (int fd = first; fd < top; ++fd) UniqueFd(fd).Reset();
}

/// In the child, right after the fork: its own process group, the signals
/// as a new program finds them, and the descriptors of the plan at 0, 1, 2,
/// 3... (the status pipe after the handed-on ones), every other one closed.
/// Only async-signal-safe calls. Returns the status descriptor, or -1 with
/// errno set.
int SetUpChild(const ChildPlan& plan) {
  ::setpgid(0, 0);
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) ::signal(sig, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);

  const std::vector<int>& pass = *plan.pass_fds;
  const int status_target = 3 + static_cast<int>(pass.size());
  // First every source above every target, so that placing one never
  // overwrites another.
  const int high = status_target + 1;
  int sources[3] = {plan.null_fd, plan.stdout_fd, plan.stderr_fd};
  for (int& fd : sources) {
    if ((fd = ::fcntl(fd, F_DUPFD, high)) < 0) return -1;
  }
  int status = ::fcntl(plan.status_fd, F_DUPFD_CLOEXEC, high);
  if (status < 0) return -1;
  // The handed-on descriptors, placed one by one through a high copy.
  int placed_high[64];
  size_t n = std::min<size_t>(pass.size(), 64);
  if (pass.size() > n) {
    errno = EMFILE;
    return -1;
  }
  for (size_t i = 0; i < n; ++i) {
    if ((placed_high[i] = ::fcntl(pass[i], F_DUPFD, high)) < 0) return -1;
  }
  for (int target = 0; target < 3; ++target) {
    if (::dup2(sources[target], target) < 0) return -1;
  }
  for (size_t i = 0; i < n; ++i) {
    if (::dup2(placed_high[i], 3 + static_cast<int>(i)) < 0) return -1;
  }
  if (::dup3(status, status_target, O_CLOEXEC) < 0) return -1;
  CloseFrom(status_target + 1);
  return status_target;
}

void ReportAndExit(int status_fd, int error) {
  ssize_t ignored = ::write(status_fd, &error, sizeof error);
  (void)ignored;
  ::_exit(kExecFailed);
}

// What one wake-up reads of a pipe at most, so that a child whose output
// never pauses still lets the wait look at the clock, the time limit and
// the kill between two reads.
constexpr size_t kPieceBytes = 4096;
constexpr int kPiecesPerWake = 16;
// The wake-ups' worth read once the child has ended.
constexpr int kFinalWakes = 16;

/// Reads what `fd` (non-blocking) holds now, at most kPiecesPerWake pieces
/// of it, keeping up to `cap` bytes in `out` and handing each piece to
/// `on_piece` (when set). False at its end or on an error.
bool Drain(int fd, size_t cap, std::string& out, bool& cut,
           const std::function<void(std::string_view)>& on_piece = {}) {
  char buf[kPieceBytes];
  for (int pieces = 0; pieces < kPiecesPerWake;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      ++pieces;
      size_t keep = std::min(static_cast<size_t>(n), cap - std::min(cap, out.size()));
      out.append(buf, keep);
      if (keep < static_cast<size_t>(n)) cut = true;
      if (on_piece) on_piece(std::string_view(buf, static_cast<size_t>(n)));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
  return true;  // more may wait: the next wake-up reads it
}

/// A started child until it is reaped: kills its group and reaps it when
/// the wait is left early (the tick threw).
class RunningChild {
 public:
  explicit RunningChild(pid_t pid) : pid_(pid) {
    // Also here, so that the group exists before the parent signals it,
    // whichever of the two runs first.
    ::setpgid(pid_, pid_);
#ifdef SYS_pidfd_open
    pidfd_.Reset(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
#endif
  }
  RunningChild(const RunningChild&) = delete;
  RunningChild& operator=(const RunningChild&) = delete;
  ~RunningChild() {
    if (reaped_) return;
    Signal(SIGKILL);
    Reap();
  }

  int pidfd() const { return pidfd_.get(); }

  void Signal(int sig) {
    if (::kill(-pid_, sig) != 0) ::kill(pid_, sig);
  }
  /// True once the child has ended (it is not reaped yet).
  bool Ended() {
    siginfo_t info;
    info.si_pid = 0;
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
      if (errno != EINTR) return true;  // nothing to wait for
    }
    return info.si_pid != 0;
  }
  /// Waits for the child's end and returns its wait status; nothing when
  /// it cannot be had (the child was reaped elsewhere).
  std::optional<int> Reap() {
    int status = 0;
    pid_t got = RetryOnEintr([&] { return ::waitpid(pid_, &status, 0); });
    reaped_ = true;
    if (got != pid_) return std::nullopt;
    return status;
  }

 private:
  pid_t pid_;
  UniqueFd pidfd_;
  bool reaped_ = false;
};

ChildResult NotStarted(int error) {
  ChildResult r;
  r.end = ChildResult::End::kNotStarted;
  r.error = error;
  return r;
}

ChildResult Run(const std::function<void(int status_fd)>& in_child, const ChildOptions& options) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return NotStarted(errno);
  UniqueFd status_read(fds[0]), status_write(fds[1]);
  UniqueFd capture_read, capture_write;
  if (options.capture_output) {
    if (::pipe2(fds, O_CLOEXEC) != 0) return NotStarted(errno);
    capture_read.Reset(fds[0]);
    capture_write.Reset(fds[1]);
  }
  UniqueFd null_fd(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (null_fd.get() < 0) return NotStarted(errno);

  const int output = options.output_fd >= 0 ? options.output_fd : null_fd.get();
  const int captured = options.capture_output ? capture_write.get() : output;
  ChildPlan plan{null_fd.get(), captured, options.capture_errors ? captured : output,
                 &options.pass_fds, status_write.get()};

  pid_t pid = ::fork();
  if (pid < 0) return NotStarted(errno);
  if (pid == 0) {
    int status_fd = SetUpChild(plan);
    if (status_fd < 0) ReportAndExit(plan.status_fd, errno);
    in_child(status_fd);
    ::_exit(kExecFailed);  // not reached
  }

  RunningChild child(pid);
  status_write.Reset();
  capture_write.Reset();
  ::fcntl(status_read.get(), F_SETFL, O_NONBLOCK);
  if (capture_read.get() >= 0) ::fcntl(capture_read.get(), F_SETFL, O_NONBLOCK);

  ChildResult result;
  std::optional<int> start_error;
  std::string status_bytes;
  bool status_cut = false;
  auto read_status = [&] {
    if (status_read.get() < 0) return;
    if (!Drain(status_read.get(), sizeof(int), status_bytes, status_cut)) status_read.Reset();
    if (status_bytes.size() == sizeof(int)) {
      int error;
      std::memcpy(&error, status_bytes.data(), sizeof error);
      start_error = error;
    }
  };
  auto read_output = [&] {
    if (capture_read.get() < 0) return;
    if (!Drain(capture_read.get(), options.output_cap, result.output, result.output_cut,
               options.on_output))
      capture_read.Reset();
  };

  const Clock::time_point start = Clock::now();
  const Clock::time_point deadline = start + options.time_limit;
  Clock::time_point next_tick = start;  // the first clock check at once
  std::optional<Clock::time_point> kill_at;
  bool timed_out = false, killed = false;

  while (!child.Ended()) {
    Clock::time_point now = Clock::now();
    if (!timed_out && now >= deadline) {
      timed_out = true;
      kill_at = now + options.kill_grace;
      if (options.kill_grace.count() > 0) child.Signal(SIGTERM);
    }
    if (kill_at && !killed && now >= *kill_at) {
      killed = true;
      child.Signal(SIGKILL);
    }
    if (now >= next_tick) {
      if (options.tick) options.tick();
      next_tick = Clock::now() + kTickEvery;
    }

    Clock::time_point wake = next_tick;
    if (!timed_out) wake = std::min(wake, deadline);
    if (kill_at && !killed) wake = std::min(wake, *kill_at);
    if (child.pidfd() < 0) wake = std::min(wake, Clock::now() + kExitPollEvery);
    auto wait = std::chrono::duration_cast<milliseconds>(wake - Clock::now()).count() + 1;

    pollfd pfds[3];
    nfds_t n = 0;
    if (child.pidfd() >= 0) pfds[n++] = {child.pidfd(), POLLIN, 0};
    if (status_read.get() >= 0) pfds[n++] = {status_read.get(), POLLIN, 0};
    if (capture_read.get() >= 0) pfds[n++] = {capture_read.get(), POLLIN, 0};
    ::poll(pfds, n, static_cast<int>(std::max<long long>(wait, 0)));  // EINTR: look again
    read_status();
    read_output();
  }

  // What is left of its group goes with it, before the reaping frees its
  // number for reuse.
  child.Signal(SIGKILL);
  std::optional<int> reaped = child.Reap();
  read_status();
  // What it wrote before its end (a pipe holds 64 KiB unless it was made
  // larger); a process that left the group and writes on is not waited for.
  for (int wakes = 0; wakes < kFinalWakes && capture_read.get() >= 0; ++wakes) read_output();

  const int status = reaped.value_or(0);
  if (start_error || !reaped) {
    // Without its wait status, nothing can be said of how it ended.
    result.end = ChildResult::End::kNotStarted;
    result.error = start_error.value_or(ECHILD);
  } else if (timed_out) {
    result.end = ChildResult::End::kTimedOut;
  } else if (WIFSIGNALED(status)) {
    result.end = ChildResult::End::kSignaled;
    result.signal = WTERMSIG(status);
  } else {
    result.end = ChildResult::End::kExited;
    result.exit_code = WEXITSTATUS(status);
  }
  return result;
}

}  // namespace

ChildResult RunProgram(const std::vector<std::string>& argv, const ChildOptions& options) {
  if (argv.empty()) return NotStarted(EINVAL);
  // Built before the fork: the child only calls exec.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  return Run(
      [&](int status_fd) {
        if (options.before_exec) options.before_exec();
        ::execv(args[0], args.data());
        ReportAndExit(status_fd, errno);
      },
      options);
}

ChildResult RunInChild(const std::function<int()>& body, const ChildOptions& options) {
  return Run(
      [&](int status_fd) {
        UniqueFd(status_fd).Reset();  // started
        int code = kBodyThrew;
        try {
          code = body();
        } catch (...) {
        }
        ::_exit(code);
      },
      options);
}

}  // namespace tovra
