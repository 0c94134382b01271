/*
 * Checks how a run ends, from a Stop to the text on the screen and the exit code. Report puts a
 * pipe in the screen's place and hands back what FinishStop wrote to it, while ErrorLine and
 * SiteSegment are called directly. The report descriptor and the exit actions are global to the
 * process, so Report resets the one and tests clear the other before they rely on it.
 */
#include "dos/stop.h"

#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "dos/dos.h"
#include "fault_dos.h"
#include "scratch_dir.h"

namespace tovra {
namespace {

// Runs FinishStop with the report going to a pipe; returns what arrived.
std::string Report(const Stop& stop, int* exit_code) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  // This also forgets an unfinished screen line, so the report starts without an extra CR LF.
  SetReportDescriptor(fds[1]);
  *exit_code = FinishStop(stop);
  SetReportDescriptor(1);
  // Must come before the loop below: read returns 0 only once no write end is open, and would
  // otherwise wait for ever.
  close(fds[1]);
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, n);
  close(fds[0]);
  return out;
}

TEST(FinishStopTest, ReportAndExitCode) {
  static const struct {
    Stop stop;
    const char* line;
    int exit_code;
  } kCases[] = {
      {Stop::RuntimeError(2, Site(0x1a2b, 0x0042)), "Runtime error 002 at 1A2B:0042.\r\n", 2},
      {Stop::RuntimeError(3, Site(0, 0)), "Runtime error 003 at 0000:0000.\r\n", 3},
      {Stop::RuntimeError(17, Site(0xffff, 0x0100)), "Runtime error 017 at FFFF:0100.\r\n", 17},
      {Stop::RuntimeError(100, Site(0x00c0, 0x0ffe)), "Runtime error 100 at 00C0:0FFE.\r\n", 100},
      {Stop::RuntimeError(101, Site(1, 2)), "Runtime error 101 at 0001:0002.\r\n", 101},
      {Stop::RuntimeError(162, Site(0xabcd, 0xef01)), "Runtime error 162 at ABCD:EF01.\r\n", 162},
      {Stop::Exit(255), "", 255},
      {Stop::Exit(0), "", 0},
      {Stop::Message(6, "Cannot open the line"), "Cannot open the line\r\n", 6},
  };
  // An action left by an earlier test would otherwise run inside the first FinishStop here.
  ClearExitActions();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    int code = -1;
    EXPECT_EQ(Report(c.stop, &code), c.line);
    EXPECT_EQ(code, c.exit_code);
  }
}

TEST(ErrorLineTest, NamesTheOperationPathSettingAndHostPath) {
  static const struct {
    Stop stop;
    const char* setting;
    const char* line;
  } kCases[] = {
      {Stop::RuntimeError(2, Site(1, 2), {"opening", "C:\\TAG\\USERS.LST", "/srv/tag/USERS.LST"}),
       "USER_LST_PATH",
       "tovra: error 2 (file not found) opening C:\\TAG\\USERS.LST (USER_LST_PATH): "
       "/srv/tag/USERS.LST"},
      {Stop::RuntimeError(101, Site(1, 2), {"writing", "TOVRA.JNL", "/n/TOVRA.JNL"}), "",
       "tovra: error 101 (write failed) writing TOVRA.JNL: /n/TOVRA.JNL"},
      {Stop::RuntimeError(2, Site(1, 2), {"opening", "", ""}), "CALLER_LOG_PATH, not set",
       "tovra: error 2 (file not found) opening \"\" (CALLER_LOG_PATH, not set): (no host path)"},
      {Stop::RuntimeError(5, Site(1, 2), {"opening", "A\nB", "/x/A\nB"}), "",
       "tovra: error 5 (access denied) opening A?B: /x/A?B"},
      {Stop::RuntimeError(207, Site(1, 2)), "",
       "tovra: error 207 (invalid floating point operation)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    // The setting is passed in by hand; in a run FinishStop gets it from the setting namer. A line
    // feed in a path comes out as "?", which keeps the report on one line, and a stop without an
    // operation ends after its reason.
    EXPECT_EQ(ErrorLine("tovra", c.stop, c.setting), c.line);
  }
}

TEST(FinishStopTest, ExitActionsRunFirstNewestFirst) {
  ClearExitActions();
  std::string order;
  RegisterExitAction([&] { order += "old "; });
  RegisterExitAction([&] { order += "new "; });
  int code = -1;
  EXPECT_EQ(Report(Stop::RuntimeError(5, Site(0x10, 0x20)), &code),
            "Runtime error 005 at 0010:0020.\r\n");
  EXPECT_EQ(order, "new old ");
  order.clear();
  // RunExitActions takes each action off the list before calling it, so this second stop finds
  // none left.
  Report(Stop::Exit(0), &code);
  EXPECT_EQ(order, "");  // run once only
}

TEST(SiteSegmentTest, HashesTheBaseNameWhicheverFileCameBefore) {
  // In turn, so that a segment kept from the file before would show.
  static const struct {
    const char* file;
    uint16_t segment;
  } kCases[] = {
      {"src/dos/stop.cc", 0x1914},        {"src/dos/record_file.cc", 0x45f9},
      {"/build/src/dos/stop.cc", 0x1914}, {"stop.cc", 0x1914},
      {"descriptions.cc", 0x3ea4},        {"src/dos/record_file.cc", 0x45f9},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    // Only the text after the last slash is hashed, so the three paths to stop.cc share 0x1914
    // wherever the tree was built.
    EXPECT_EQ(SiteSegment(c.file), c.segment);
  }
}

TEST(FinishStopTest, ReportNamesTheFailingCall) {
  ScratchDir dir;
  std::unique_ptr<Dos> dos = dir.MakeDos();
  // Keep this on the line just above the Open: the offset of a Site is its source line, and the
  // report is expected to show this one plus 1.
  const Site here;
  // The Site is a default argument made at the call, so it names this test's file and line, not
  // the place inside Open that throws.
  std::optional<Stop> stop = CatchStop([&] { dos->Open("C:\\NODIR\\X.DAT", OpenMode::kRead); });
  ASSERT_TRUE(stop);
  char want[64];
  snprintf(want, sizeof want, "Runtime error 003 at %04X:%04X.\r\n", here.segment(),
           here.offset() + 1);
  int code = -1;
  EXPECT_EQ(Report(*stop, &code), want);
  EXPECT_EQ(code, 3);
}

}  // namespace
}  // namespace tovra
