/*
 * Exercises RunProgram and RunInChild with real processes, mostly small /bin/sh scripts, and
 * checks what comes back of the child's end, output, descriptors and process group. Output is
 * captured by default, so that a script can report on itself through ChildResult::output. Where
 * the fate of the group matters, the script first tells its own pid, which is also its group's id,
 * and the test then asks GroupEnds about that number.
 */
#include "process/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "process_group.h"
#include "scratch_dir.h"

namespace tovra {
namespace {

using std::chrono::milliseconds;
using End = ChildResult::End;

ChildOptions Captured() {
  ChildOptions o;
  o.capture_output = true;
  return o;
}

ChildResult Shell(const std::string& script, const ChildOptions& options = Captured()) {
  return RunProgram({"/bin/sh", "-c", script}, options);
}

TEST(ChildProcessTest, HowItEnded) {
  // Shells use 127 for a command not found, so that case tells a program's own exit code from a
  // failed start, which gives kNotStarted and an errno. A bare "sh" is taken as a path from the
  // current directory, hence ENOENT.
  static const struct {
    const char* name;
    std::vector<std::string> argv;
    End end;
    int exit_code, signal, error;
  } kCases[] = {
      {"exit 0", {"/bin/sh", "-c", "exit 0"}, End::kExited, 0, 0, 0},
      {"exit 3", {"/bin/sh", "-c", "exit 3"}, End::kExited, 3, 0, 0},
      {"exit 127 of its own", {"/bin/sh", "-c", "exit 127"}, End::kExited, 127, 0, 0},
      {"a signal", {"/bin/sh", "-c", "kill -11 $$"}, End::kSignaled, 0, SIGSEGV, 0},
      {"no such program", {"/nonexistent/tester"}, End::kNotStarted, 0, 0, ENOENT},
      {"not a program", {"/dev/null"}, End::kNotStarted, 0, 0, EACCES},
      {"no search of PATH", {"sh", "-c", "exit 0"}, End::kNotStarted, 0, 0, ENOENT},
      {"no argv", {}, End::kNotStarted, 0, 0, EINVAL},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ChildResult r = RunProgram(c.argv, ChildOptions{});
    EXPECT_EQ(r.end, c.end);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.signal, c.signal);
    EXPECT_EQ(r.error, c.error);
  }
}

TEST(ChildProcessTest, ArgumentsReachItAsTheyAre) {
  const std::string tricky = "my file 'q' \"dq\" $(touch /tmp/x) `id` ; * \\";
  // The "sh" after the script becomes $0, so "$@" begins at tricky; the empty last argument must
  // still show as [].
  ChildResult r =
      RunProgram({"/bin/sh", "-c", "printf '[%s]' \"$@\"", "sh", tricky, ""}, Captured());
  EXPECT_EQ(r.end, End::kExited);
  EXPECT_EQ(r.output, "[" + tricky + "][]");
}

TEST(ChildProcessTest, StandardInputIsDevNull) {
  // The test's own standard input stands for the caller's line: it holds
  // bytes that the child must not get.
  int saved = dup(0);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "caller", 6), 6);
  dup2(fds[0], 0);
  // From /dev/null cat prints nothing, which leaves two equal lines of device numbers (1:3 on
  // Linux). Given the pipe, cat would print "caller" and then wait for more, since this process
  // keeps the write end open.
  ChildResult r = Shell("cat; stat -L -c '%t:%T' /dev/stdin; stat -L -c '%t:%T' /dev/null");
  dup2(saved, 0);
  close(saved);
  close(fds[0]);
  close(fds[1]);
  EXPECT_EQ(r.end, End::kExited);
  size_t nl = r.output.find('\n');
  ASSERT_NE(nl, std::string::npos) << r.output;
  EXPECT_EQ(r.output.substr(0, nl + 1), r.output.substr(nl + 1));  // the same device
}

TEST(ChildProcessTest, OnlyTheDescriptorsHandedOn) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);  // not close-on-exec: a careless fork would hand it on
  // The shell's descriptors, as a process of its own sees them.
  const std::string list = "ls /proc/$$/fd; exit 0";
  // The exit after ls keeps the shell from replacing itself with ls, whose own descriptor for
  // reading the directory would then be in the list.
  ChildResult none = Shell(list);
  ChildOptions with = Captured();
  // Whatever its number here, the child sees this one as 3.
  with.pass_fds = {fds[0]};
  ChildResult one = Shell(list, with);
  close(fds[0]);
  close(fds[1]);
  EXPECT_EQ(none.output, "0\n1\n2\n");
  EXPECT_EQ(one.output, "0\n1\n2\n3\n");
}

TEST(ChildProcessTest, OutputAndErrorToTheGivenDescriptor) {
  ScratchDir dir;
  int screen = open(dir.Host("screen").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ChildOptions o;
  o.output_fd = screen;
  // Both streams share one open file and its offset, so "err" lands after "out" and not over it.
  ChildResult r = Shell("echo out; echo err >&2", o);
  close(screen);
  EXPECT_EQ(r.end, End::kExited);
  EXPECT_EQ(dir.Read("screen"), "out\nerr\n");

  // Captured, standard error still goes to the given descriptor.
  screen = open(dir.Host("screen").c_str(), O_WRONLY | O_TRUNC);
  o.capture_output = true;
  r = Shell("echo out; echo err >&2", o);
  close(screen);
  EXPECT_EQ(r.output, "out\n");
  EXPECT_EQ(dir.Read("screen"), "err\n");
}

TEST(ChildProcessTest, AProcessGroupOfItsOwn) {
  // Field 5 of the stat line is the process group; $$ names the main shell even inside $( ).
  ChildResult r = Shell("echo $$ $(cut -d' ' -f5 /proc/$$/stat)");
  std::istringstream in(r.output);
  // Unequal starting values make empty output fail the comparison below.
  pid_t pid = 0, pgrp = -1;
  in >> pid >> pgrp;
  EXPECT_EQ(pid, pgrp);
  EXPECT_NE(pgrp, getpgrp());
}

TEST(ChildProcessTest, CapturedOutputIsCutButTheChildGoesOn) {
  ChildOptions o = Captured();
  o.output_cap = 1000;
  // 300000 bytes are more than a pipe usually holds (64 KiB), so a reader that stopped at the cap
  // would leave head blocked and exit 4 never reached.
  ChildResult r = Shell("head -c 300000 /dev/zero; echo done >&2; exit 4", o);
  EXPECT_EQ(r.end, End::kExited);
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_EQ(r.output, std::string(1000, '\0'));
  EXPECT_TRUE(r.output_cut);
}

TEST(ChildProcessTest, TheTimeLimitEndsTheWholeGroup) {
  // An ignored SIGTERM stays ignored across exec, so in the second case the inner sleep ends only
  // by SIGKILL, while the shell's trap has time to print "term". With no grace the trap must not
  // get to print.
  static const struct {
    const char* name;
    std::string script;
    milliseconds grace;
    std::string said;
  } kCases[] = {
      {"ends at SIGTERM", "echo $$; exec sleep 600", milliseconds(60'000), ""},
      {"a grandchild that ignores SIGTERM",
       "echo $$; trap 'echo term' TERM; (trap '' TERM; sleep 600) & while :; do wait; done",
       milliseconds(300), "term\n"},
      {"SIGKILL at once", "echo $$; trap 'echo term' TERM; sleep 600 & wait", milliseconds(0), ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ChildOptions o = Captured();
    o.time_limit = milliseconds(300);
    o.kill_grace = c.grace;
    auto start = std::chrono::steady_clock::now();
    ChildResult r = Shell(c.script, o);
    // The first case has a grace of 60 s but a bound of 0.3 + 5 + 20 = 25.3 s, so it fails if the
    // wait sits out the grace after the group has already ended.
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.end, End::kTimedOut);
    // Well within the limit and the grace plus a few seconds, though no
    // time is measured closely.
    EXPECT_LT(took,
              o.time_limit + std::min(c.grace, milliseconds(5000)) + std::chrono::seconds(20));
    pid_t pgid = std::stoi(r.output);
    EXPECT_EQ(r.output.substr(r.output.find('\n') + 1), c.said);
    EXPECT_TRUE(GroupEnds(pgid));
  }
}

TEST(ChildProcessTest, OutputThatNeverPausesStillMeetsTheLimitAndTheTick) {
  // Output comes faster than it is read: between two bounded reads the
  // wait still looks at the time limit and calls the clock check, and a
  // tick that stops the run ends the flood at once.
  ChildOptions o = Captured();
  o.capture_errors = true;
  o.time_limit = milliseconds(1500);
  o.kill_grace = milliseconds(200);
  size_t shown = 0, ticks = 0;
  o.on_output = [&](std::string_view piece) { shown += piece.size(); };
  o.tick = [&] { ++ticks; };
  ChildResult r = Shell("exec yes", o);
  EXPECT_EQ(r.end, End::kTimedOut);
  EXPECT_GT(shown, o.output_cap);
  EXPECT_EQ(r.output.size(), o.output_cap);
  // One call comes as the wait begins and another within a second, inside the limit of 1.5 s.
  EXPECT_GE(ticks, 2u);

  o.time_limit = milliseconds(600'000);
  ticks = 0;
  // Throws at the fourth call, about three seconds in at the latest, far short of the new limit of
  // 600 s.
  o.tick = [&] {
    if (++ticks > 3) throw std::runtime_error("caller gone");
  };
  EXPECT_THROW(Shell("exec tr -d '\\n' </dev/zero", o), std::runtime_error);
}

TEST(ChildProcessTest, WhatItWroteBeforeItsEndIsRead) {
  ChildOptions o = Captured();
  o.output_cap = 1 << 20;
  // Bytes may still lie in the pipe when the shell exits; the final "end" shows that they are read
  // too. The cap of 1 MiB is well above the 200004 bytes written.
  ChildResult r = Shell("head -c 200000 /dev/zero; echo end", o);
  EXPECT_EQ(r.end, End::kExited);
  EXPECT_EQ(r.output, std::string(200000, '\0') + "end\n");
}

TEST(ChildProcessTest, LeftoversOfTheGroupEndWithIt) {
  // The sleep gives up standard output so that it does not hold the capture pipe open after the
  // shell's exit.
  ChildResult r = Shell("echo $$; sleep 600 >/dev/null & exit 0");
  EXPECT_EQ(r.end, End::kExited);
  EXPECT_TRUE(GroupEnds(std::stoi(r.output)));
}

TEST(ChildProcessTest, TheTickGoesOnWhileItRuns) {
  // The child waits for the second tick itself: without ticks while it
  // runs it would wait until its time limit.
  ScratchDir dir;
  const std::string ticked = dir.Host("ticked");
  ChildOptions o;
  o.time_limit = milliseconds(120'000);
  int ticks = 0;
  o.tick = [&] {
    if (++ticks == 2) close(open(ticked.c_str(), O_WRONLY | O_CREAT, 0600));
  };
  ChildResult r = Shell("while [ ! -e '" + ticked + "' ]; do sleep 0.05; done", o);
  EXPECT_EQ(r.end, End::kExited);
  EXPECT_GE(ticks, 2);
}

TEST(ChildProcessTest, ATickThatThrowsKillsTheGroup) {
  ChildOptions o;
  o.time_limit = milliseconds(600'000);
  ScratchDir dir;
  const std::string pid_file = dir.Host("pid");
  // The clock check stops the run as soon as the child has said who it is.
  pid_t pgid = 0;
  o.tick = [&] {
    char buf[32] = {};
    int fd = open(pid_file.c_str(), O_RDONLY);
    ssize_t n = fd >= 0 ? read(fd, buf, sizeof buf - 1) : -1;
    if (fd >= 0) close(fd);
    // Early ticks may find no file, or an empty one; the newline shows that the whole pid is
    // there.
    if (n > 0 && buf[n - 1] == '\n') {
      pgid = std::atoi(buf);
      throw std::runtime_error("carrier lost");
    }
  };
  // The sleep inherits the ignored SIGTERM, so only SIGKILL can clear this group.
  EXPECT_THROW(Shell("echo $$ > " + pid_file + "; trap '' TERM; sleep 600 & wait", o),
               std::runtime_error);
  ASSERT_GT(pgid, 0);
  EXPECT_TRUE(GroupEnds(pgid));
}

TEST(ChildProcessTest, AFunctionInAChild) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "handed", 6), 6);
  close(fds[1]);
  ChildOptions o = Captured();
  o.pass_fds = {fds[0]};
  ChildResult r = RunInChild(
      [] {
        char buf[16];
        ssize_t n = read(3, buf, sizeof buf);
        ssize_t w = write(1, buf, n > 0 ? n : 0);
        // Exit code 7 needs both: all six bytes passed from descriptor 3 to standard output, and
        // descriptor 4 closed.
        return w == 6 && fcntl(4, F_GETFD) < 0 ? 7 : 1;
      },
      o);
  close(fds[0]);
  EXPECT_EQ(r.end, End::kExited);
  EXPECT_EQ(r.exit_code, 7);
  EXPECT_EQ(r.output, "handed");

  r = RunInChild([]() -> int { throw std::runtime_error("no"); }, ChildOptions{});
  EXPECT_EQ(r.exit_code, 125);
  r = RunInChild(
      [] {
        raise(SIGABRT);
        return 0;
      },
      ChildOptions{});
  EXPECT_EQ(r.end, End::kSignaled);
  EXPECT_EQ(r.signal, SIGABRT);
}

}  // namespace
}  // namespace tovra
