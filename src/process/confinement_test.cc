#include "process/confinement.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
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

}  // namespace
}  // namespace tovra
