/*
 * Runs real shell scripts as upload testers and checks the verdict, the output and that no process
 * is left behind. The fixture keeps a received file, the tester script and a plain file that
 * stands for the local screen in one scratch directory; a test writes its script, takes the
 * settings from Test, changes what it needs and calls RunUploadTester. Scripts that have to be
 * found again afterwards print their process id, which the test reads back from the screen file or
 * hands to GroupEnds.
 */
#include "process/upload_tester.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// Quotes, blanks and two command substitutions: if the name ever went through a shell, it would be
// split or would create the files PWNED and PWNED2.
constexpr char kFileName[] = "my 'new' \"file\" $(touch PWNED) `touch PWNED2`.zip";
constexpr char kUploader[] = "John O'Brien";
constexpr auto kPassed = UploadTestVerdict::Kind::kPassed;
constexpr auto kBad = UploadTestVerdict::Kind::kBad;
constexpr auto kUntested = UploadTestVerdict::Kind::kUntested;

// A scratch directory with a received file, a tester script the test
// writes, and the local screen as a file.
class UploadTesterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PlaceFile();
    screen_ = open(dir_.Host("screen").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  /// The received file, as it came (again).
  void PlaceFile() {
    // The whole directory goes first, since a script may have left a link or a directory under the
    // file's name. Writing through the link to /etc/passwd would go to its target.
    std::filesystem::remove_all(dir_.Host("in"));
    dir_.Write(std::string("in/") + kFileName, "PK archive bytes");
  }
  void TearDown() override { close(screen_); }

  /// Writes the tester `body` as a shell script (with its #! line).
  void WriteTester(const std::string& body, mode_t mode = 0755) {
    // A mode without execute permission makes a tester that is there but cannot be started.
    dir_.Write("tester", "#!/bin/sh\n" + body + "\n");
    chmod(dir_.Host("tester").c_str(), mode);
  }
  UploadTest Test() {
    UploadTest t;
    t.tester = dir_.Host("tester");
    t.file = dir_.Host(std::string("in/") + kFileName);
    t.file_name = kFileName;
    t.uploader = kUploader;
    t.screen_fd = screen_;
    // Keeps the tests that run into the limit short; kill_grace stays at its default unless a test
    // changes it.
    t.time_limit = std::chrono::seconds(1);
    return t;
  }

  ScratchDir dir_;
  int screen_ = -1;
};

TEST_F(UploadTesterTest, Verdicts) {
  // Removing the file gives "exit code 1" together with exit code 1, but "file removed" together
  // with exit code 0: only a tester that reports success has the file checked. "exec sleep" puts
  // the sleep in the shell's place, so that SIGTERM reaches it directly.
  static const struct {
    const char* name;
    std::string script;
    UploadTestVerdict::Kind kind;
    std::string reason;
  } kCases[] = {
      {"exit 0", "exit 0", kPassed, ""},
      {"exit 1", "exit 1", kBad, "exit code 1"},
      {"exit 1, the file gone", "rm -f \"$1\"; exit 1", kBad, "exit code 1"},
      {"exit 2", "exit 2", kUntested, "exit code 2"},
      {"exit 255", "exit 255", kUntested, "exit code 255"},
      {"killed by a signal", "kill -9 $$", kUntested, "signal 9 (KILL)"},
      {"crashed", "kill -11 $$", kUntested, "signal 11 (SEGV)"},
      {"reads standard input", "if read line; then exit 1; fi; exit 0", kPassed, ""},
      {"deletes the file", "rm -f \"$1\"; exit 0", kUntested, "file removed"},
      {"leaves a link in its place", "rm -f \"$1\"; ln -s /etc/passwd \"$1\"; exit 0", kUntested,
       "not a regular file"},
      {"leaves a directory in its place", "rm -f \"$1\"; mkdir \"$1\"; exit 0", kUntested,
       "not a regular file"},
      {"ends at SIGTERM after the limit", "exec sleep 600", kUntested, "timed out"},
  };
  // The test's standard input stands for the caller's line: a tester that
  // reads it would find a line there.
  int saved = dup(0);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Seven bytes fit in the pipe's buffer, so the write returns though nobody reads yet.
  ASSERT_EQ(write(fds[1], "caller\n", 7), 7);
  // From here on, a tester that inherited standard input would read "caller" and exit with 1. From
  // /dev/null its read fails at once and it exits with 0, which is the kPassed in the table.
  dup2(fds[0], 0);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    PlaceFile();
    WriteTester(c.script);
    UploadTestVerdict v = RunUploadTester(Test());
    EXPECT_EQ(v.kind, c.kind);
    EXPECT_EQ(v.reason, c.reason);
  }
  // The tests that follow in this process need their own standard input back.
  dup2(saved, 0);
  close(saved);
  close(fds[0]);
  close(fds[1]);
}

TEST_F(UploadTesterTest, ThreeArgumentsAsTheyAre) {
  // printf repeats its format for each argument, which gives the count and then the three
  // arguments on lines of their own; a name split at its blanks would raise the count above 3.
  WriteTester("printf '%s\\n' \"$#\" \"$1\" \"$2\" \"$3\"; echo to the screen >&2");
  UploadTestVerdict v = RunUploadTester(Test());
  EXPECT_TRUE(v.passed());
  EXPECT_EQ(dir_.Read("screen"), "3\n" + dir_.Host(std::string("in/") + kFileName) + "\n" +
                                     kFileName + "\n" + kUploader + "\nto the screen\n");
  // A substitution that ran would leave its file in the current directory of whoever ran it, so
  // both the scratch directory and the test's own are searched.
  EXPECT_FALSE(dir_.Exists("PWNED"));
  EXPECT_FALSE(dir_.Exists("PWNED2"));
  EXPECT_FALSE(std::filesystem::exists("PWNED"));
}

TEST_F(UploadTesterTest, OutputOnlyOnTheScreen) {
  WriteTester("echo scanning \"$2\"; echo warning >&2; exit 0");
  UploadTest t = Test();
  // Differs from the last part of the path in t.file, which shows that $2 is taken from file_name.
  t.file_name = "GAME.ZIP";
  UploadTestVerdict v = RunUploadTester(t);
  EXPECT_TRUE(v.passed());
  EXPECT_EQ(dir_.Read("screen"), "scanning GAME.ZIP\nwarning\n");

  // No screen: the output goes nowhere.
  t.screen_fd = -1;
  EXPECT_TRUE(RunUploadTester(t).passed());
  // Unchanged from before, though the screen file is still open in the test.
  EXPECT_EQ(dir_.Read("screen"), "scanning GAME.ZIP\nwarning\n");
}

TEST_F(UploadTesterTest, OutputHandedOnAsItComes) {
  // Each line waits for the one before it to be shown: the output comes
  // while the tester runs, not only at its end.
  WriteTester("echo scanning; while [ ! -e \"$1.seen\" ]; do sleep 0.01; done; echo done >&2");
  UploadTest t = Test();
  std::vector<std::string> shown;
  // The script loops until its first line has been shown. Were the output held back to the end, it
  // would loop until this limit and time out; a slow machine alone should not get there.
  t.time_limit = std::chrono::seconds(60);
  t.show_line = [&](std::string_view line) {
    shown.emplace_back(line);
    // Creates the file that the script waits for, "$1.seen", next to the received one.
    if (line == "scanning") dir_.Write(std::string("in/") + kFileName + ".seen", "");
  };
  UploadTestVerdict v = RunUploadTester(t);
  EXPECT_TRUE(v.passed());
  EXPECT_EQ(shown, (std::vector<std::string>{"scanning", "done"}));
  // screen_fd is set as well, but show_line takes its place.
  EXPECT_EQ(dir_.Read("screen"), "");
}

TEST_F(UploadTesterTest, TheLastLineOfOutputGoesWithTheVerdict) {
  // Lines that are empty or hold only blanks are passed over, as at the end of the first two
  // cases. "%0300d" prints 300 zeros, of which 256 are kept.
  const struct {
    const char* name;
    std::string script;
    std::string last;
  } kCases[] = {
      {"a virus", "echo \"$2: Eicar-Signature FOUND\"; echo; exit 1",
       std::string(kFileName) + ": Eicar-Signature FOUND"},
      {"an error on standard error, CR LF",
       "printf 'scanning\\r\\nno database\\r\\n  \\r\\n' >&2; exit 2", "no database"},
      {"no LF at the end", "printf 'line one\\nline two'; exit 1", "line two"},
      {"no output", "exit 1", ""},
      {"a line longer than kept", "printf '%0300d\\n' 0; exit 1", std::string(256, '0')},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    PlaceFile();
    WriteTester(c.script);
    UploadTest t = Test();
    // The handler may do nothing: that it is set is what turns the capture on, and without it
    // last_output stays empty.
    t.show_line = [](std::string_view) {};
    EXPECT_EQ(RunUploadTester(t).last_output, c.last);
  }
}

TEST_F(UploadTesterTest, OutputThatNeverPausesEndsAtTheLimit) {
  // Without newlines and with them: the wait still looks at the clock
  // between two reads, and nothing holds more than a line's worth.
  for (const char* flood : {"exec yes", "exec tr -d '\\n' </dev/zero"}) {
    SCOPED_TRACE(flood);
    WriteTester(flood);
    UploadTest t = Test();
    // Shorter than the default, so that a flood that outlived SIGTERM would not go on for long.
    t.kill_grace = std::chrono::milliseconds(500);
    size_t longest = 0, ticks = 0;
    t.show_line = [&](std::string_view line) { longest = std::max(longest, line.size()); };
    t.tick = [&] { ++ticks; };
    UploadTestVerdict v = RunUploadTester(t);
    EXPECT_EQ(v.kind, kUntested);
    EXPECT_EQ(v.reason, "timed out");
    // The second flood never ends a line, so only the cut at 256 bytes keeps what is handed on
    // this short.
    EXPECT_LE(longest, 256u);
    EXPECT_GE(ticks, 1u);
  }
}

TEST_F(UploadTesterTest, ATesterThatCannotBeStarted) {
  // The order matters: the scratch directory is shared by both cases, so the one without a tester
  // has to come before a tester is written.
  static const struct {
    const char* name;
    int mode;  // 0: no tester at all
    int error;
  } kCases[] = {
      {"not there", 0, ENOENT},
      {"not executable", 0644, EACCES},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    if (c.mode) WriteTester("exit 0", c.mode);
    UploadTestVerdict v = RunUploadTester(Test());
    EXPECT_EQ(v.kind, kUntested);
    EXPECT_EQ(v.reason, "could not be started");
    EXPECT_EQ(v.start_error, c.error);
  }
}

TEST_F(UploadTesterTest, AGrandchildOutlivingTheLimitEndsWithTheGroup) {
  // An ignored SIGTERM is inherited by children, so the shell, its subshell and the sleep all
  // outlast it and only SIGKILL ends them. The loop around wait keeps the shell itself running.
  WriteTester("echo $$; trap '' TERM; (trap '' TERM; sleep 600) & while :; do wait; done");
  UploadTest t = Test();  // the real grace before SIGKILL
  auto start = std::chrono::steady_clock::now();
  UploadTestVerdict v = RunUploadTester(t);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(v.kind, kUntested);
  EXPECT_EQ(v.reason, "timed out");
  // The limit of 1 second, the grace of 5 and 20 to spare for a loaded machine: 26 seconds, far
  // less than the sleep of 600.
  EXPECT_LT(took, t.time_limit + t.kill_grace + std::chrono::seconds(20));
  // The tester leads its own process group, so the id it printed with $$ is the group's id too.
  EXPECT_TRUE(GroupEnds(std::stoi(dir_.Read("screen"))));
}

TEST_F(UploadTesterTest, TheClockCheckGoesOnAndMayStopTheRun) {
  // exec keeps the process id, so the number printed before it still names the sleep.
  WriteTester("echo $$; exec sleep 600");
  UploadTest t = Test();
  // Far away, so that only the clock check can end the run.
  t.time_limit = std::chrono::seconds(300);
  int ticks = 0;
  t.tick = [&] {
    // Throwing at the second call, not the first, shows that the check is repeated while the
    // tester runs.
    if (++ticks == 2) throw std::runtime_error("time used up");
  };
  EXPECT_THROW(RunUploadTester(t), std::runtime_error);
  // The group has to end even though the call was left by an exception and gave no verdict.
  EXPECT_TRUE(GroupEnds(std::stoi(dir_.Read("screen"))));
}

}  // namespace
}  // namespace tovra
