/*
 * Runs both functions on real files in a scratch directory, with an archive built for the test and
 * a shell script as the tester, and checks the results for handles and program paths that do not
 * fit.
 */
#include "upload/received_programs.h"

#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "fault_dos.h"
#include "scratch_dir.h"
#include "test_archives.h"

namespace tovra {
namespace {

class ReceivedProgramsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("DATA.TXT", "hello");
    dir_.Write("A.ZIP", "zip");
  }

  ScratchDir dir_;
  // Declared after dir_ because its initializer uses it: members are built in this order and
  // destroyed in reverse.
  std::unique_ptr<Dos> dos_ = dir_.MakeDos();
};

TEST_F(ReceivedProgramsTest, ReadReceivedDizReadsTheArchiveItOpened) {
  ScratchDir made;
  MakePythonArchive(made, "zip", "made.zip", {{"FILE_ID.DIZ", "A fine game\r\n"}});
  dir_.Write("GAME.ZIP", made.Read("made.zip"));
  for (OpenMode mode : {OpenMode::kRead, OpenMode::kReadWrite}) {
    ReceivedFile found = dos_->OpenReceived("GAME.ZIP", "C:\\", mode);
    ASSERT_EQ(found.status, Received::kOpen);
    int ticks = 0;
    EXPECT_EQ(ReadReceivedDiz(*dos_, found.handle, "", [&] { ++ticks; }).text, "A fine game\r\n");
    EXPECT_GE(ticks, 1);
    dos_->Close(found.handle);
  }
  // A.ZIP holds just the three bytes "zip", so there is no archive to read, and the empty reader
  // leaves no second try.
  ReceivedFile plain = dos_->OpenReceived("A.ZIP", "C:\\", OpenMode::kRead);
  EXPECT_EQ(ReadReceivedDiz(*dos_, plain.handle, "", [] {}).text, std::nullopt);
  dos_->Close(plain.handle);
  // This handle comes from Open, not OpenReceived, so the call stops with a run-time error.
  FileHandle opened = dos_->Open("DATA.TXT", OpenMode::kRead);
  EXPECT_EQ(RunTimeErrorOf([&] { ReadReceivedDiz(*dos_, opened, "", [] {}); }), kDeviceError);
  dos_->Close(opened);
}

TEST_F(ReceivedProgramsTest, TestReceivedRunsTheTesterOnTheFileItOpened) {
  // The script prints each argument followed by a bar, so `shown` reveals their number, order and
  // exact text.
  dir_.Write("BIN/TESTER", "#!/bin/sh\nprintf '%s|' \"$@\"\n");
  chmod(dir_.Host("BIN/TESTER").c_str(), 0755);
  ReceivedFile found = dos_->OpenReceived("a.zip", "C:\\", OpenMode::kRead);
  ASSERT_EQ(found.status, Received::kOpen);
  UploadTest test;
  test.file_name = "A.ZIP";
  test.uploader = "John Smith";
  std::string shown;
  test.show_line = [&](std::string_view line) { shown += line; };
  UploadTestVerdict v = TestReceived(*dos_, found.handle, "c:\\bin\\tester", test);
  EXPECT_TRUE(v.passed()) << v.reason;
  EXPECT_EQ(shown, dir_.Host("A.ZIP") + "|A.ZIP|John Smith|");

  // A missing file, a missing directory and a missing drive must all give the same verdict.
  for (const char* missing : {"C:\\BIN\\NONE", "C:\\NODIR\\TESTER", "Q:\\TESTER"}) {
    SCOPED_TRACE(missing);
    v = TestReceived(*dos_, found.handle, missing, test);
    EXPECT_EQ(v.kind, UploadTestVerdict::Kind::kUntested);
    EXPECT_EQ(v.reason, "could not be started");
    EXPECT_EQ(v.start_error, ENOENT);
  }
  dos_->Close(found.handle);
}

}  // namespace
}  // namespace tovra
