/*
 * Checks a Dos wrapper that can stop a chosen operation with a chosen run-time error, cut a write
 * short, log calls, capture screen output and supply a settable clock. The fixture stacks it on a
 * real Dos over a scratch directory, so a test can arm a fault, catch the stop and then compare
 * the log and counters with the bytes on disk. Positions given to a fault count from the moment it
 * is armed, which makes the order of arming and opening files part of each test. The last test
 * covers the date arithmetic alone, without files.
 */
#include "fault_dos.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dos/text_file.h"
#include "scratch_dir.h"

namespace tovra {
namespace {

class FaultDosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("A.DAT", "abc");
    dir_.Write("B.DAT", "b");
    dir_.Write("M.DAT", "m");
  }
  // Declaration order matters: real_ is made from dir_, and dos_ from *real_. Destruction runs the
  // other way, so the directory is removed last.
  ScratchDir dir_;
  std::unique_ptr<Dos> real_ = dir_.MakeDos();
  FaultDos dos_{*real_};
};

TEST_F(FaultDosTest, FailsEachKindOfOperationBeforeDoingIt) {
  struct Case {
    DosOp op;
    int error;
    std::function<void(FileHandle, Site)> call;
    // Checks that the failed call did nothing.
    std::function<void(FileHandle)> check;
  };
  char buf[8];
  // Carries the received file's handle from the kMove row's call to its check, which is otherwise
  // given only the handle of A.DAT.
  FileHandle moving = -1;
  const Case kCases[] = {
      {DosOp::kOpen, 4, [&](FileHandle, Site s) { dos_.Open("B.DAT", OpenMode::kRead, s); },
       [&](FileHandle h) { EXPECT_EQ(dos_.Open("B.DAT", OpenMode::kRead), h + 1); }},
      {DosOp::kRead, 162, [&](FileHandle h, Site s) { dos_.Read(h, buf, 8, s); },
       [&](FileHandle h) { EXPECT_EQ(dos_.Read(h, buf, 8), 3u); }},
      {DosOp::kWrite, 101, [&](FileHandle h, Site s) { dos_.Write(h, "xyz!", 4, s); },
       [&](FileHandle) { EXPECT_EQ(dir_.Read("A.DAT"), "abc"); }},
      {DosOp::kSeek, 162, [&](FileHandle h, Site s) { dos_.Seek(h, 2, s); },
       [&](FileHandle h) { EXPECT_EQ(dos_.Read(h, buf, 8), 3u); }},
      {DosOp::kSize, 5, [&](FileHandle h, Site s) { dos_.Size(h, s); }, [](FileHandle) {}},
      {DosOp::kTruncate, 150, [&](FileHandle h, Site s) { dos_.Truncate(h, 1, s); },
       [&](FileHandle) { EXPECT_EQ(dir_.Read("A.DAT"), "abc"); }},
      {DosOp::kClose, 162, [&](FileHandle h, Site s) { dos_.Close(h, s); },
       [&](FileHandle h) { EXPECT_EQ(dos_.Size(h), 3); }},
      {DosOp::kOpenReceived, 5,
       [&](FileHandle, Site s) { dos_.OpenReceived("M.DAT", "C:\\", OpenMode::kReadWrite, s); },
       [](FileHandle) {}},
      {DosOp::kMove, 17,
       [&](FileHandle, Site s) {
         // This open passes because the fault matches only kMove. The handle is stored before the
         // move stops, so the check can still close it.
         moving = dos_.OpenReceived("M.DAT", "C:\\", OpenMode::kReadWrite).handle;
         dos_.MoveReceived(moving, "C.DAT", s);
       },
       [&](FileHandle) {
         EXPECT_TRUE(dir_.Exists("M.DAT"));
         dos_.Close(moving);
       }},
      {DosOp::kErase, 5, [&](FileHandle, Site s) { dos_.Erase("B.DAT", s); },
       [&](FileHandle) { EXPECT_TRUE(dir_.Exists("B.DAT")); }},
      {DosOp::kLock, 162, [&](FileHandle h, Site s) { dos_.Lock(h, 0, 0, s); },
       [&](FileHandle) {
         // Locks of this kind belong to an open file description, so a second open() sees a
         // conflict even within the same process.
         int fd = open(dir_.Host("A.DAT").c_str(), O_RDWR);
         // Zeroes mean the whole file from its start, and the OFD commands require l_pid to be 0.
         // When nothing conflicts, the kernel changes l_type to F_UNLCK; if the query fails,
         // F_WRLCK stays and the expectation fails.
         struct flock probe = {};
         probe.l_type = F_WRLCK;
         fcntl(fd, F_OFD_GETLK, &probe);
         close(fd);
         EXPECT_EQ(probe.l_type, F_UNLCK);
       }},
      {DosOp::kUnlock, 162, [&](FileHandle h, Site s) { dos_.Unlock(h, 0, 0, s); }, [](FileHandle) {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(DosOpName(c.op));
    FileHandle h = dos_.Open("A.DAT", OpenMode::kReadWrite);
    dos_.ClearFaults();
    dos_.FailOpAt(c.op, 1, c.error);
    // Built from the row's error so that the stop can be seen to carry the site the caller passed
    // in.
    const Site site(0x1234, static_cast<uint16_t>(c.error));
    std::optional<Stop> stop = CatchStop([&] { c.call(h, site); });
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->kind(), Stop::Kind::kRuntimeError);
    EXPECT_EQ(stop->error_number(), c.error);
    EXPECT_EQ(stop->site(), site);
    // Read before c.check(h), whose own calls would add newer entries to the log.
    EXPECT_EQ(dos_.log().back().failed, c.error);
    c.check(h);
    dos_.ClearFaults();
    dos_.Close(h);
  }
  EXPECT_EQ(dos_.injected(), 12);
}

// FileExists is logged but takes no number; if it took one, Size would be the third operation and
// stop outside a catch. The failed Seek does take a number, so four operations give five log
// lines.
TEST_F(FaultDosTest, CountsEveryOperationButFileExists) {
  dos_.FailAt(3, kDeviceError);
  FileHandle h = dos_.Open("A.DAT", OpenMode::kRead);                 // 1
  EXPECT_TRUE(dos_.FileExists("a.dat"));                              // not counted
  EXPECT_EQ(dos_.Size(h), 3);                                         // 2
  EXPECT_EQ(RunTimeErrorOf([&] { dos_.Seek(h, 0); }), kDeviceError);  // 3
  dos_.Seek(h, 0);                                                    // 4: once only
  EXPECT_EQ(dos_.operations(), 4);
  EXPECT_EQ(dos_.LogLines(), (std::vector<std::string>{
                                 "Open A.DAT read",
                                 "FileExists a.dat",
                                 "Size A.DAT",
                                 "Seek A.DAT 0 !162",
                                 "Seek A.DAT 0",
                             }));
}

TEST_F(FaultDosTest, FailsFromThenOn) {
  FileHandle h = dos_.Open("A.DAT", OpenMode::kRead);
  // Armed after Open, so the first Size is number 1 and passes. Three more Size calls and the
  // Close then fail, which gives the 4 injected faults; the Close shows that the fault is not tied
  // to one kind of operation.
  dos_.FailFrom(2, kWriteProtected);
  dos_.Size(h);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(RunTimeErrorOf([&] { dos_.Size(h); }), kWriteProtected);
  EXPECT_EQ(RunTimeErrorOf([&] { dos_.Close(h); }), kWriteProtected);
  EXPECT_EQ(dos_.injected(), 4);
}

TEST_F(FaultDosTest, CountsOnlyOperationsOnAPath) {
  DosFault fault;
  // With no operation named, calls of different kinds on this path share one count: opening B.DAT
  // is 1 and Size(b) is 2. Size(a) in between does not count, although it goes through a handle.
  fault.path = "B.DAT";
  fault.at = 2;
  fault.error = kAccessDenied;
  dos_.AddFault(fault);
  FileHandle a = dos_.Open("A.DAT", OpenMode::kRead);
  FileHandle b = dos_.Open("B.DAT", OpenMode::kRead);  // the first on B.DAT
  dos_.Size(a);
  EXPECT_EQ(RunTimeErrorOf([&] { dos_.Size(b); }), kAccessDenied);
}

TEST_F(FaultDosTest, FailedWriteLeavesEarlierLines) {
  dir_.Write("SYSOP.LOG", "old\r\n");
  // Relies on AppendFile making one write per line, CR LF included, and none on opening. The file
  // is read while log is still open, so the earlier lines must already have reached it.
  dos_.FailOpAt(DosOp::kWrite, 3, kDiskWriteError);
  AppendFile log(dos_, "SYSOP.LOG");
  log.WriteLine("one");
  log.WriteLine("two");
  EXPECT_EQ(RunTimeErrorOf([&] { log.WriteLine("three"); }), kDiskWriteError);
  EXPECT_EQ(dir_.Read("SYSOP.LOG"), "old\r\none\r\ntwo\r\n");
}

TEST_F(FaultDosTest, TornWriteForwardsPartThenFails) {
  dir_.Write("SYSOP.LOG", "");
  // The second write is "HELLO WORLD" with its CR LF, 13 bytes; the first 5 reach the file before
  // the error is raised.
  dos_.TearWriteAt(2, 5);
  AppendFile log(dos_, "SYSOP.LOG");
  log.WriteLine("first");
  EXPECT_EQ(RunTimeErrorOf([&] { log.WriteLine("HELLO WORLD"); }), kDiskWriteError);
  EXPECT_EQ(dir_.Read("SYSOP.LOG"), "first\r\nHELLO");
}

TEST_F(FaultDosTest, CapturesTheScreen) {
  FileHandle out = dos_.StandardHandle(1);
  FileHandle err = dos_.StandardHandle(2);
  dos_.Write(out, "to out\r\n", 8);
  dos_.Write(err, "to err", 6);
  // Closing a standard handle does not end the capture: the "!" written next still lands on screen
  // 1.
  dos_.Close(out);
  dos_.Write(out, "!", 1);
  EXPECT_EQ(dos_.screen(1), "to out\r\n!");
  EXPECT_EQ(dos_.screen(2), "to err");
  dos_.FailOpAt(DosOp::kWrite, 1, kDiskWriteError);
  EXPECT_EQ(RunTimeErrorOf([&] { dos_.Write(out, "lost", 4); }), kDiskWriteError);
  EXPECT_EQ(dos_.screen(1), "to out\r\n!");
  EXPECT_EQ(dos_.LogLines()[0], "Write <stdout> 8");
}

TEST_F(FaultDosTest, ClockIsSetAndAdvances) {
  LocalTime t;
  t.year = 1995;
  t.month = 3;
  t.day = 5;
  t.hour = 23;
  t.minute = 59;
  t.second = 30;
  dos_.SetNow(t);
  // The clock moves on 45 seconds after a reading, not before it: the first gives 23:59:30 and the
  // second 00:00:15 on the 6th. Readings have their own counter and are not operations.
  dos_.SetAutoAdvance(45);
  LocalTime first = dos_.Now();
  LocalTime second = dos_.Now();
  EXPECT_EQ(first.minute, 59);
  EXPECT_EQ(second.day, 6);
  EXPECT_EQ(second.hour, 0);
  EXPECT_EQ(second.minute, 0);
  EXPECT_EQ(second.second, 15);
  EXPECT_EQ(dos_.clock_readings(), 2);
  EXPECT_EQ(dos_.operations(), 0);
}

// The time of day is left at its default, midnight, as the last row needs: 86399 seconds later is
// still the same day. 31 days from 31 January 1995 use up the 28 days of February and end on 3
// March. 1900 has no 29 February, while 2000 has one.
TEST(AdvanceLocalTimeTest, Cases) {
  static const struct {
    int year, month, day;
    int64_t seconds;
    int want_year, want_month, want_day;
  } kCases[] = {
      {1996, 2, 28, 86400, 1996, 2, 29}, {1995, 2, 28, 86400, 1995, 3, 1},
      {2000, 2, 28, 86400, 2000, 2, 29}, {1900, 2, 28, 86400, 1900, 3, 1},
      {1999, 12, 31, 86400, 2000, 1, 1}, {1995, 1, 31, 86400 * 31, 1995, 3, 3},
      {1995, 3, 5, 86399, 1995, 3, 5},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" +
                 std::to_string(c.day) + " +" + std::to_string(c.seconds));
    LocalTime t;
    t.year = c.year;
    t.month = c.month;
    t.day = c.day;
    LocalTime got = AdvanceLocalTime(t, c.seconds);
    EXPECT_EQ(got.year, c.want_year);
    EXPECT_EQ(got.month, c.want_month);
    EXPECT_EQ(got.day, c.want_day);
  }
}

}  // namespace
}  // namespace tovra
