/*
 * Checks the bytes a LocalScreen hands to a fake output in several modes, that a failing write
 * surfaces as a Stop, and how ProbeScreenMode recognises the caller's terminal. The table tests
 * run Clear and then Write on a fresh screen, so an expected string starts with the clear codes
 * only for a terminal. The last test needs real pseudo-terminals and a forked child.
 */
#include "door/local_screen.h"

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "fake_screen.h"

namespace tovra {
namespace {

TEST(LocalScreenTest, WhatTheScreenIsGiven) {
  static const struct {
    const char* name;
    int fd;
    ScreenMode mode;
    std::string out, err;
  } kCases[] = {
      {"redirected", 1, {false, false}, "\xFE x\r\n", ""},
      {"terminal", 1, {true, false}, "\x1b[2J\x1b[H\xFE x\r\n", ""},
      {"UTF-8 terminal", 1, {true, true}, "\x1b[2J\x1b[H\xE2\x96\xA0 x\r\n", ""},
      {"standard error", 2, {false, false}, "", "\xFE x\r\n"},
      {"the caller's own terminal", 2, {true, false, true}, "", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeScreen output;
    LocalScreen screen(output, c.fd, c.mode);
    screen.Clear();
    screen.Write("\xFE x\r\n");
    EXPECT_EQ(output.out, c.out);
    EXPECT_EQ(output.err, c.err);
  }
}

// 0x9b and 0x9f fall in 128 to 159, so each becomes '?' unless the terminal is UTF-8; 0xa0 and
// 0xfe lie above that range and pass unchanged.
TEST(LocalScreenTest, EightBitControlsOnAScreenThatIsNoUtf8Terminal) {
  static const struct {
    const char* name;
    ScreenMode mode;
    std::string shown;
  } kCases[] = {
      {"redirected", {false, false}, "A?K?\xa0\xfe\r\n"},
      {"terminal", {true, false}, "\x1b[2J\x1b[HA?K?\xa0\xfe\r\n"},
      {"UTF-8 terminal", {true, true}, "\x1b[2J\x1b[HA\xc2\xa2K\xc6\x92\xc3\xa1\xe2\x96\xa0\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeScreen output;
    LocalScreen screen(output, 1, c.mode);
    screen.Clear();
    screen.Write("A\x9bK\x9f\xa0\xfe\r\n");
    EXPECT_EQ(output.out, c.shown);
  }
}

TEST(LocalScreenTest, AFailingWriteStops) {
  FakeScreen output;
  output.error = kDiskWriteError;
  LocalScreen screen(output, 1, {});
  try {
    screen.Write("x");
    FAIL() << "no stop";
  } catch (const Stop& stop) {
    EXPECT_EQ(stop.error_number(), kDiskWriteError);
  }
}

// Standard error as the caller's own terminal: the same pseudo-terminal as
// standard input or output, when the caller is on them.
TEST(LocalScreenTest, TheCallersOwnTerminal) {
  int line_master, line, other_master, other;
  ASSERT_EQ(::openpty(&line_master, &line, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(::openpty(&other_master, &other, nullptr, nullptr, nullptr), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The child replaces its own descriptors 0 to 2, leaving the test runner's alone, and reports
    // through its exit status: one bit for each check that holds.
    int bits = 0;
    ::dup2(line, 0);
    ::dup2(line, 1);
    ::dup2(line, 2);
    const CallersLine stdio = CallersLine::Of(ParseLineName("stdio"), 0);
    if (ProbeScreenMode(2, stdio).callers_line) bits |= 1;
    // The same descriptor with a default CallersLine, which must not claim it.
    if (!ProbeScreenMode(2).callers_line) bits |= 2;
    ::dup2(other, 2);
    if (!ProbeScreenMode(2, stdio).callers_line) bits |= 4;
    ::_exit(bits);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  // 1 + 2 + 4, all three checks; 5 would mean that the second failed.
  EXPECT_EQ(WEXITSTATUS(status), 7);
  for (int fd : {line_master, line, other_master, other}) ::close(fd);
}

}  // namespace
}  // namespace tovra
