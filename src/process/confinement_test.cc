#include "process/confinement.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "process/child_process.h"
#include "scratch_dir.h"

namespace tovra {
namespace {

ConfinementLimits TestLimits(bool filter) {
  ConfinementLimits limits;
  limits.filter = filter;
  return limits;
}

// What a confined child can still do, one word per attempt: "ok" or "no".
std::string Attempts(const ScratchDir& dir, bool filter) {
  const std::string existing = dir.Host("existing");
  const std::string created = dir.Host("created");
  dir.Write("existing", "bytes");
  int passed = open(existing.c_str(), O_RDONLY);
  ChildOptions o;
  o.capture_output = true;
  o.pass_fds = {passed};
  ChildResult r = RunInChild(
      [&] {
        Confinement c = ConfineToOpenDescriptors(TestLimits(filter));
        std::string out = std::string(c.limits ? "L" : "l") + (c.seccomp ? "S" : "s");
        auto say = [&](bool ok) { out += ok ? " ok" : " no"; };
        char buf[8];
        say(read(3, buf, sizeof buf) == 5);          // the descriptor handed on
        say(open(existing.c_str(), O_RDONLY) >= 0);  // open a file
        say(open(created.c_str(), O_WRONLY | O_CREAT, 0644) >= 0);
        say(socket(AF_INET, SOCK_STREAM, 0) >= 0);
        say(socket(AF_UNIX, SOCK_STREAM, 0) >= 0);
        int p[2];
        say(pipe(p) == 0);
        say(dup(0) >= 0);
        void* block = malloc(1 << 20);  // memory of its own it still has
        say(block != nullptr);
        free(block);
        say(mmap(nullptr, 1 << 20, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) !=
            MAP_FAILED);
        out += " |";
        pid_t child = fork();
        if (child == 0) _exit(0);
        say(child > 0);
        rlimit more{RLIM_INFINITY, RLIM_INFINITY};
        say(setrlimit(RLIMIT_FSIZE, &more) == 0);
        ssize_t w = write(1, out.data(), out.size());
        (void)w;
        execl("/bin/true", "true", nullptr);
        return 9;  // the program could not be started
      },
      o);
  close(passed);
  EXPECT_EQ(r.end, ChildResult::End::kExited);
  // A program could not be started: exec failed, or without the filter the
  // loader could open none of its libraries.
  if (filter) {
    EXPECT_EQ(r.exit_code, 9);
  } else {
    EXPECT_TRUE(r.exit_code == 9 || r.exit_code == 127) << r.exit_code;
  }
  EXPECT_FALSE(dir.Exists("created"));
  return r.output;
}

TEST(ConfinementTest, OnlyTheDescriptorsItHas) {
  ScratchDir dir;
  //   read open create inet unix pipe dup malloc mmap | fork limit
  EXPECT_EQ(Attempts(dir, true), "LS ok no no no no no no ok ok | no no");
}

TEST(ConfinementTest, TheLimitsHoldWithoutTheFilter) {
  ScratchDir dir;
  // No new descriptor, so no file and no socket; a process with the
  // capabilities of root may still fork and raise a limit, which only the
  // filter stops.
  std::string got = Attempts(dir, false);
  EXPECT_EQ(got.substr(0, got.find('|')), "Ls ok no no no no no no ok ok ");
}

TEST(ConfinementTest, NoByteWrittenToAFileHandedOn) {
  for (bool filter : {true, false}) {
    SCOPED_TRACE(filter);
    ScratchDir dir;
    dir.Write("target", "");
    int fd = open(dir.Host("target").c_str(), O_WRONLY);
    ChildOptions o;
    o.pass_fds = {fd};
    ChildResult r = RunInChild(
        [&] {
          ConfineToOpenDescriptors(TestLimits(filter));
          return write(3, "x", 1) == 1 ? 0 : 1;
        },
        o);
    close(fd);
    // The file-size limit ends it with SIGXFSZ, or the write fails.
    if (r.end == ChildResult::End::kSignaled) {
      EXPECT_EQ(r.signal, SIGXFSZ);
    } else {
      EXPECT_EQ(r.exit_code, 1);
    }
    EXPECT_EQ(dir.Read("target"), "");
  }
}

TEST(ConfinementTest, CpuSeconds) {
  ChildOptions o;
  ChildResult r = RunInChild(
      [] {
        ConfinementLimits limits = TestLimits(true);
        limits.cpu_seconds = 1;
        ConfineToOpenDescriptors(limits);
        volatile unsigned long spins = 0;
        for (;;) spins = spins + 1;
        return 0;
      },
      o);
  EXPECT_EQ(r.end, ChildResult::End::kSignaled);
  EXPECT_TRUE(r.signal == SIGXCPU || r.signal == SIGKILL) << r.signal;
}

TEST(ConfinementTest, AddressSpace) {
  if (!kAddressSpaceLimited) GTEST_SKIP() << "no address-space limit with AddressSanitizer";
  ChildResult r = RunInChild(
      [] {
        ConfinementLimits limits;
        limits.address_space_bytes = 256u << 20;
        ConfineToOpenDescriptors(limits);
        void* big = malloc(size_t{512} << 20);
        return big == nullptr ? 0 : 1;
      },
      ChildOptions{});
  EXPECT_EQ(r.end, ChildResult::End::kExited);
  EXPECT_EQ(r.exit_code, 0);
}

// What a sysop's program confined by `confine` can do to other processes,
// one letter per attempt: "o" done, "-" refused with EPERM, "?" another
// failure. The other process is this test's own, the child's parent.
std::string ReachOfOthers(const std::function<Confinement()>& confine) {
  ChildOptions o;
  o.capture_output = true;
  ChildResult r = RunInChild(
      [&] {
        confine();
        const pid_t parent = getppid();
        std::string out;
        auto say = [&](int result) { out += result >= 0 ? 'o' : errno == EPERM ? '-' : '?'; };
        int p[2];
        if (pipe(p) != 0) return 9;
        say(fcntl(p[1], F_SETOWN, parent));
        f_owner_ex owner{F_OWNER_PID, parent};
        say(fcntl(p[1], F_SETOWN_EX, &owner));
        say(fcntl(p[1], F_SETSIG, SIGSTOP));
        say(fcntl(p[1], F_SETFL, O_ASYNC));
        int on = 1;
        say(ioctl(p[1], FIOASYNC, &on));
        say(ioctl(p[1], FIOSETOWN, &parent));
        say(open("/dev/null", O_RDONLY | O_ASYNC));
        say(write(p[1], "x", 1) == 1 ? 0 : -1);  // would signal its owner
        out += ' ';
        say(setpriority(PRIO_PROCESS, static_cast<id_t>(parent), 19));
        say(setpriority(PRIO_USER, 0, 19));
        cpu_set_t cpus;
        CPU_ZERO(&cpus);
        CPU_SET(0, &cpus);
        say(sched_setaffinity(parent, sizeof cpus, &cpus));
        sched_param param{0};
        say(sched_setscheduler(parent, SCHED_BATCH, &param));
        say(static_cast<int>(syscall(SYS_ioprio_set, 1, parent, 7)));
        rlimit none{0, 0};
        say(prlimit(parent, RLIMIT_NOFILE, &none, nullptr));
        say(kill(parent, 0));
        say(static_cast<int>(syscall(SYS_tgkill, parent, parent, 0)));
        say(setsid());
        say(setpgid(0, parent));
        out += ' ';
        // What it may still do to itself.
        say(setpriority(PRIO_PROCESS, 0, 1));
        say(sched_setaffinity(0, sizeof cpus, &cpus));
        say(kill(0, 0));
        rlimit own{RLIM_INFINITY, RLIM_INFINITY};
        getrlimit(RLIMIT_CORE, &own);
        say(prlimit(0, RLIMIT_CORE, &own, nullptr));
        ssize_t w = write(1, out.data(), out.size());
        (void)w;
        return 0;
      },
      o);
  EXPECT_EQ(r.end, ChildResult::End::kExited);
  return r.output;
}

TEST(ConfinementTest, ASysopsProgramReachesNoOtherProcess) {
  // fcntl and ioctl that direct signals, a write that would send one;
  // priority, affinity, scheduling, I/O priority, limits and signals of
  // another process, a new session or group; then its own priority,
  // affinity, group and limit.
  EXPECT_EQ(ReachOfOthers([] { return ConfineProgram(ConfinementLimits{}, {}); }),
            "-------o ---------- ooo-");  // a reader sets no limit, its own neither
  EXPECT_EQ(ReachOfOthers([] { return ConfineTester(ProcessLimitNow()); }),
            "-------o ---------- oooo");
  EXPECT_EQ(getpriority(PRIO_PROCESS, 0), 0);
}

TEST(ConfinementTest, ATesterMaySignalWhatItStartedWhereLandlockScopesSignals) {
  ChildOptions o;
  ChildResult r = RunInChild(
      [] {
        Confinement c = ConfineTester(ProcessLimitNow());
        pid_t child = fork();
        if (child == 0) {
          pause();
          _exit(0);
        }
        // A child of its own, in its own group: kill and tgkill reach it
        // where the scopes leave signals to Landlock, else only the group.
        int sent = kill(child, SIGKILL);
        int sent_error = errno;
        if (sent != 0) kill(0, SIGKILL);  // the group, itself with it
        waitpid(child, nullptr, 0);
        return c.scoped ? (sent == 0 ? 0 : 1) : (sent_error == EPERM ? 0 : 2);
      },
      o);
  EXPECT_EQ(r.end, ChildResult::End::kExited);
  EXPECT_EQ(r.exit_code, 0);
}

TEST(ConfinementTest, TheProcessCountLimitBoundsAForkWithoutEnd) {
  if (getuid() != 0) GTEST_SKIP() << "the test takes a user of its own, which needs root";
  ChildOptions o;
  o.capture_output = true;
  ChildResult r = RunInChild(
      [] {
        // A user nobody else is: the kernel counts RLIMIT_NPROC per user
        // (and never holds root), so the count is its alone.
        const uid_t user = 3'000'000 + static_cast<uid_t>(getpid());
        if (setgid(user) != 0 || setuid(user) != 0) return 9;
        Confinement c = ConfineTester(ProcessLimitNow(5));
        int started = 0;
        for (int i = 0; i < 20; ++i) {
          pid_t child = fork();
          if (child == 0) {
            pause();
            _exit(0);
          }
          if (child > 0) ++started;
        }
        std::string out = std::string(c.processes ? "P " : "p ") + std::to_string(started);
        ssize_t w = write(1, out.data(), out.size());
        (void)w;
        kill(0, SIGKILL);  // its children, and itself
        return 0;
      },
      o);
  EXPECT_EQ(r.output, "P 5");
}

}  // namespace
}  // namespace tovra
