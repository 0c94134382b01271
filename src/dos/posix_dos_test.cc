/*
 * Checks the Linux file services against real files, locks, pipes and devices, comparing run-time
 * error numbers and what is then on disk. The fixture makes a fresh scratch directory and a Dos
 * over it, and fills in three small files before the test body runs. Tests that need another
 * drive, another holder of a lock or a clean tree build a further Dos of their own. Those that
 * redirect or close standard descriptors, or lower a process limit, do it in a forked child whose
 * exit code carries the result back. The tests at the end look at what a stop reports of the
 * failed call.
 */
#include "dos/posix_dos.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "dos/console_break.h"
#include "dos/move_file.h"
#include "fault_dos.h"
#include "lock_probe.h"
#include "scratch_dir.h"

namespace tovra {
namespace {

// Runs `child` in a forked process and returns its exit code.
int InChild(const std::function<int()>& child) {
  // Empties the stdio buffers before the fork, so that the child holds no copy of pending output
  // that could be written twice.
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    // Stays 99 when `child` throws, since the exception is swallowed below; a test then sees 99
    // instead of the code it expects.
    int code = 99;
    try {
      code = child();
    } catch (...) {
    }
    // Leaves without running destructors or exit handlers: the copied fixture is not torn down in
    // the child, and the child does not go on into the remaining tests.
    _exit(code);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal gives 128 plus its number, so one ended by SIGALRM (14) gives 142.
  // An exit code keeps only its low 8 bits, which is enough for the error numbers returned here.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class PosixDosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("DATA.TXT", "hello");
    dir_.Write("A.ZIP", "zip");
    dir_.Write("SUB/IN.TXT", "in");
  }

  ScratchDir dir_;
  // Has to stand after dir_, whose MakeDos it calls: members are built in order and destroyed in
  // reverse. It exists before SetUp writes the files, so it must find entries that appear later.
  std::unique_ptr<Dos> dos_ = dir_.MakeDos();
};

TEST_F(PosixDosTest, OpenFailures) {
  // The number tells where the path fails: 2 when only the last name is missing, 3 when a part
  // before it is missing or is no directory or the drive is not mapped, 5 when the path names a
  // directory. An `error` of 0 means that no stop is expected.
  static const struct {
    const char* path;
    OpenMode mode;
    int error;
  } kCases[] = {
      {"MISSING.TXT", OpenMode::kRead, 2},   {"MISSING.TXT", OpenMode::kReadWrite, 2},
      {"MISSING.TXT", OpenMode::kAppend, 2}, {"NODIR\\X.TXT", OpenMode::kRead, 3},
      {"DATA.TXT\\X", OpenMode::kRead, 3},   {"SUB", OpenMode::kRead, 5},
      {"sub", OpenMode::kReadWrite, 5},      {"C:\\SUB\\", OpenMode::kAppend, 5},
      {"Z:\\DATA.TXT", OpenMode::kRead, 3},  {"", OpenMode::kRead, 2},
      {"data.txt", OpenMode::kReadWrite, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(RunTimeErrorOf([&] { dos_->Open(c.path, c.mode); }), c.error);
  }
  EXPECT_FALSE(dir_.Exists("MISSING.TXT"));  // never created
}

TEST_F(PosixDosTest, FailureCarriesTheCallersSite) {
  // The call to Open has to stay on the line directly after this one: the offset expected below is
  // this site's plus 1, so anything put between the two fails the test.
  const Site here;
  std::optional<Stop> stop = CatchStop([&] { dos_->Open("MISSING.TXT", OpenMode::kRead); });
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->kind(), Stop::Kind::kRuntimeError);
  EXPECT_EQ(stop->site().segment(), here.segment());
  EXPECT_EQ(stop->site().offset(), here.offset() + 1);
}

TEST_F(PosixDosTest, ReadWriteSeekSizeTruncate) {
  FileHandle f = dos_->Open("DATA.TXT", OpenMode::kReadWrite);
  EXPECT_EQ(f, 5);  // the first file handle, as in DOS
  EXPECT_EQ(dos_->Size(f), 5);
  char buf[16] = {};
  EXPECT_EQ(dos_->Read(f, buf, 3), 3u);
  EXPECT_EQ(std::string(buf, 3), "hel");
  dos_->Seek(f, 1);
  dos_->Write(f, "EL", 2);
  EXPECT_EQ(dir_.Read("DATA.TXT"), "hELlo");  // through at once
  // The write of 2 bytes at 1 left the position at 3, so 2 of the 5 bytes remain. A read at the
  // end of the file then gives 0 and does not stop.
  EXPECT_EQ(dos_->Read(f, buf, sizeof buf), 2u);
  EXPECT_EQ(dos_->Read(f, buf, sizeof buf), 0u);
  dos_->Truncate(f, 2);
  EXPECT_EQ(dos_->Size(f), 2);
  dos_->Close(f);
  EXPECT_EQ(dir_.Read("DATA.TXT"), "hE");
}

TEST_F(PosixDosTest, AppendWritesAtTheEndAndCanRead) {
  FileHandle f = dos_->Open("DATA.TXT", OpenMode::kAppend);
  // In append mode the position does not decide where a write lands: after a seek to 0 the "!"
  // still goes behind "hello". The second seek is needed to read all 6 bytes from the start.
  dos_->Seek(f, 0);
  dos_->Write(f, "!", 1);
  EXPECT_EQ(dir_.Read("DATA.TXT"), "hello!");
  dos_->Seek(f, 0);
  char buf[6];
  EXPECT_EQ(dos_->Read(f, buf, sizeof buf), 6u);
  dos_->Close(f);
}

TEST_F(PosixDosTest, OpenOfAFifoDoesNotWaitForAWriter) {
  ASSERT_EQ(mkfifo(dir_.Host("PIPE").c_str(), 0600), 0);
  // A blocking open of a FIFO for reading waits until a writer comes, so a hang here, rather than
  // a failure, means that Open waited. For reading the FIFO is refused; for appending it opens.
  EXPECT_EQ(RunTimeErrorOf([&] { dos_->Open("pipe", OpenMode::kRead); }), kAccessDenied);
  FileHandle f = dos_->Open("pipe", OpenMode::kAppend);
  dos_->Close(f);
}

TEST_F(PosixDosTest, HandlesAreReusedAndUnknownOnesStop) {
  FileHandle f = dos_->Open("DATA.TXT", OpenMode::kRead);
  dos_->Close(f);
  EXPECT_EQ(RunTimeErrorOf([&] { dos_->Size(f); }), kDeviceError);
  EXPECT_EQ(RunTimeErrorOf([&] { dos_->Close(f); }), kDeviceError);
  EXPECT_EQ(RunTimeErrorOf([&] { dos_->Read(1234, nullptr, 0); }), kDeviceError);
  // The closed number is handed out again, so a handle kept after Close can come to name another
  // file.
  EXPECT_EQ(dos_->Open("A.ZIP", OpenMode::kRead), f);
}

TEST_F(PosixDosTest, WriteToFullDeviceIs101) {
  std::unique_ptr<Dos> dos = MakePosixDos(PosixDosOptions{dir_.path(), {{'D', "/dev"}}});
  // Drive D is mapped to /dev, and the upper-case name finds /dev/full, where opening works and
  // every write fails for lack of space. The stop therefore has to come from Write.
  FileHandle f = dos->Open("D:\\FULL", OpenMode::kAppend);
  EXPECT_EQ(RunTimeErrorOf([&] { dos->Write(f, "x", 1); }), kDiskWriteError);
}

TEST_F(PosixDosTest, ShortWriteIs101AndKeepsWhatWasWritten) {
  // A file-size limit of 10 bytes cuts a write of 20 short.
  int code = InChild([&] {
    // Without this, the write that goes past the limit would kill the child by signal instead of
    // failing with an error that Dos can report.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {10, 10};
    // The hard limit is lowered too, and an ordinary process cannot raise it again; in the child
    // it ends with the child and leaves the other tests alone.
    setrlimit(RLIMIT_FSIZE, &limit);
    FileHandle f = dos_->Open("DATA.TXT", OpenMode::kReadWrite);
    return RunTimeErrorOf([&] { dos_->Write(f, "0123456789ABCDEFGHIJ", 20); });
  });
  EXPECT_EQ(code, kDiskWriteError);
  // The first 10 of the 20 bytes replaced "hello" and are not taken back when the write stops.
  EXPECT_EQ(dir_.Read("DATA.TXT"), "0123456789");
}

TEST_F(PosixDosTest, OpenReceivedTakesOnlyARegularFileOfTheDirectory) {
  // HS\ is the directory; OTHER\ lies beside it; RUN.CFG is a file the run
  // has opened.
  static const struct {
    const char* path;
    Received status;
    int error;  // the run-time error instead
  } kCases[] = {
      {"C:\\HS\\GAME.ZIP", Received::kOpen, 0},
      {"c:/hs/game.zip", Received::kOpen, 0},
      {"HS\\GAME.ZIP", Received::kOpen, 0},
      {"C:\\HS\\.\\GAME.ZIP", Received::kOpen, 0},
      {"C:\\OTHER\\..\\HS\\GAME.ZIP", Received::kOpen, 0},
      {"C:\\NODIR\\..\\HS\\GAME.ZIP", Received::kOpen, 0},  // lexically, as DOS does
      {"C:\\HS\\NONE.ZIP", Received::kMissing, 0},
      {"C:\\OTHER\\GAME.ZIP", Received::kOutside, 0},
      {"C:\\OTHER\\NONE.ZIP", Received::kOutside, 0},
      {"C:\\HS\\SUB\\X.ZIP", Received::kOutside, 0},
      {"C:\\HSLINK\\GAME.ZIP", Received::kOpen, 0},          // a symbolic link to HS: the same
      {"C:\\HS\\LINKDIR\\GAME.ZIP", Received::kOutside, 0},  // one to OTHER
      {"C:\\HS\\LINK.ZIP", Received::kNotRegular, 0},
      {"C:\\HS\\DEAD.ZIP", Received::kNotRegular, 0},
      {"C:\\HS\\FIFO.ZIP", Received::kNotRegular, 0},
      {"C:\\HS\\SUB", Received::kNotRegular, 0},
      {"C:\\HS\\", Received::kNotRegular, 0},
      {"C:\\HS\\HARD.ZIP", Received::kOtherLinks, 0},
      {"C:\\HS\\RUN.CFG", Received::kRunFile, 0},
      {"C:\\NODIR\\GAME.ZIP", Received::kMissing, kPathNotFound},
      {"Z:\\GAME.ZIP", Received::kMissing, kPathNotFound},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    ScratchDir dir;
    dir.Write("HS/GAME.ZIP", "zip");
    dir.Write("HS/SUB/X.ZIP", "x");
    dir.Write("HS/RUN.CFG", "cfg");
    dir.Write("OTHER/GAME.ZIP", "other");
    dir.Write("HS/HARD.ZIP", "hard");
    // A second name elsewhere raises the link count to 2. That alone makes HARD.ZIP kOtherLinks,
    // though it is a regular file in the right directory.
    ASSERT_EQ(link(dir.Host("HS/HARD.ZIP").c_str(), dir.Host("OTHER/HARD.ZIP").c_str()), 0);
    // A link as the last name is refused even when it leads to a regular file. A link on the way
    // is followed, and what counts is the directory it reaches: HSLINK leads to HS and passes,
    // LINKDIR leads to OTHER and does not.
    ASSERT_EQ(symlink(dir.Host("OTHER/GAME.ZIP").c_str(), dir.Host("HS/LINK.ZIP").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", dir.Host("HS/DEAD.ZIP").c_str()), 0);
    ASSERT_EQ(symlink(dir.Host("HS").c_str(), dir.Host("HSLINK").c_str()), 0);
    ASSERT_EQ(symlink(dir.Host("OTHER").c_str(), dir.Host("HS/LINKDIR").c_str()), 0);
    ASSERT_EQ(mkfifo(dir.Host("HS/FIFO.ZIP").c_str(), 0600), 0);
    std::unique_ptr<Dos> dos = dir.MakeDos();
    // Closing does not undo this: a file that this Dos has opened once still counts as the run's
    // own and gives kRunFile.
    dos->Close(dos->Open("C:\\HS\\RUN.CFG", OpenMode::kRead));

    ReceivedFile found;
    EXPECT_EQ(RunTimeErrorOf(
                  [&] { found = dos->OpenReceived(c.path, "C:\\HS\\", OpenMode::kReadWrite); }),
              c.error);
    // After a stop nothing was assigned to `found`, so its fields say nothing about the call.
    if (c.error != 0) continue;
    EXPECT_EQ(found.status, c.status);
    // A handle of 0 or more comes with kOpen and with no other status, so there is something to
    // close in that case alone.
    EXPECT_EQ(found.handle >= 0, c.status == Received::kOpen);
    if (found.handle >= 0) dos->Close(found.handle);
  }
}

// The directory is opened once a run and kept: a directory that takes its
// name later holds no received file, and the directory back under its
// name, or reached by a link, is the one kept.
TEST_F(PosixDosTest, OpenReceivedKeepsToTheDirectoryFirstFound) {
  ScratchDir dir;
  dir.Write("HS/A.ZIP", "a");
  dir.Write("HS/B.ZIP", "b");
  ASSERT_EQ(symlink(dir.Host("HS").c_str(), dir.Host("HSLINK").c_str()), 0);
  std::unique_ptr<Dos> dos = dir.MakeDos();
  auto status = [&](const char* path) {
    ReceivedFile found = dos->OpenReceived(path, "C:\\HS\\", OpenMode::kRead);
    if (found.handle >= 0) dos->Close(found.handle);
    return found.status;
  };
  // This first call fixes the directory. The later calls pass the same "C:\\HS\\", but are
  // measured against the directory found here, whatever bears that name by then.
  EXPECT_EQ(status("C:\\HS\\A.ZIP"), Received::kOpen);
  ASSERT_EQ(rename(dir.Host("HS").c_str(), dir.Host("OLD").c_str()), 0);
  // The different content lets the end of the test tell the files apart: NEW\B.ZIP must hold "a",
  // from the kept directory, and not this text.
  dir.Write("HS/A.ZIP", "another directory's");
  EXPECT_EQ(status("C:\\HS\\A.ZIP"), Received::kOutside);
  EXPECT_EQ(status("C:\\OLD\\B.ZIP"), Received::kOpen);
  ASSERT_EQ(rename(dir.Host("HS").c_str(), dir.Host("NEW").c_str()), 0);
  ASSERT_EQ(rename(dir.Host("OLD").c_str(), dir.Host("HS").c_str()), 0);
  EXPECT_EQ(status("C:\\HS\\B.ZIP"), Received::kOpen);
  EXPECT_EQ(status("C:\\HSLINK\\A.ZIP"), Received::kOpen);
  FileHandle moved = dos->OpenReceived("C:\\HS\\A.ZIP", "C:\\HS\\", OpenMode::kRead).handle;
  ASSERT_GE(moved, 0);
  EXPECT_TRUE(dos->MoveReceivedIfFree(moved, "C:\\NEW\\B.ZIP"));
  dos->Close(moved);
  EXPECT_EQ(dir.Read("NEW/B.ZIP"), "a");
  EXPECT_EQ(status("C:\\HS\\A.ZIP"), Received::kMissing);
}

// MoveReceived stops with 5 where the name is taken; MoveReceivedIfFree
// gives false there instead, and stops for everything else the same way.
TEST_F(PosixDosTest, MoveReceivedMovesWithoutReplacing) {
  // Names are compared without regard to case, so "in.txt" is taken by IN.TXT, and "a.zip" by the
  // received file itself. A new name keeps the case it was given: "sub\\New.Zip" becomes
  // SUB/New.Zip. A null `moved_to` means that both files must stay as they were.
  static const struct {
    const char* to;
    int error;
    const char* moved_to;  // host path below the scratch directory
  } kCases[] = {
      {"SUB\\A.ZIP", 0, "SUB/A.ZIP"},
      {"sub\\New.Zip", 0, "SUB/New.Zip"},
      {"C:\\SUB\\B.ZIP", 0, "SUB/B.ZIP"},
      {"SUB\\IN.TXT", 5, nullptr},
      {"SUB\\in.txt", 5, nullptr},
      {"a.zip", 5, nullptr},
      {"SUB", 5, nullptr},
      {"NODIR\\A.ZIP", 3, nullptr},
      {"Z:\\A.ZIP", 3, nullptr},
  };
  for (bool if_free : {false, true}) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::string(c.to) + (if_free ? " if free" : ""));
      ScratchDir dir;
      dir.Write("A.ZIP", "zip");
      dir.Write("SUB/IN.TXT", "in");
      std::unique_ptr<Dos> dos = dir.MakeDos();
      ReceivedFile found = dos->OpenReceived("a.zip", "C:\\", OpenMode::kReadWrite);
      ASSERT_EQ(found.status, Received::kOpen);
      if (if_free) {
        bool moved = false;
        // Each 5 in the table is a taken name, so here it turns into no stop and false. A 3
        // remains a stop, and `moved` keeps its false.
        EXPECT_EQ(RunTimeErrorOf([&] { moved = dos->MoveReceivedIfFree(found.handle, c.to); }),
                  c.error == kAccessDenied ? 0 : c.error);
        EXPECT_EQ(moved, c.moved_to != nullptr);
      } else {
        EXPECT_EQ(RunTimeErrorOf([&] { dos->MoveReceived(found.handle, c.to); }), c.error);
      }
      dos->Close(found.handle);
      if (c.moved_to != nullptr) {
        EXPECT_FALSE(dir.Exists("A.ZIP"));
        EXPECT_EQ(dir.Read(c.moved_to), "zip");
      } else {
        EXPECT_EQ(dir.Read("A.ZIP"), "zip");
        EXPECT_EQ(dir.Read("SUB/IN.TXT"), "in");
      }
    }
  }
}

TEST_F(PosixDosTest, ADirectoryThatRefusesTheMoveIsNoTakenName) {
  if (geteuid() == 0) GTEST_SKIP() << "root ignores permission bits";
  dir_.MakeDir("SHUT");
  // Without search permission it cannot be seen whether the name is free. That has to stop with 5,
  // the same number as a taken name in MoveReceived, and must not come back as false.
  chmod(dir_.Host("SHUT").c_str(), 0);
  ReceivedFile found = dos_->OpenReceived("A.ZIP", "C:\\", OpenMode::kReadWrite);
  EXPECT_EQ(RunTimeErrorOf([&] { dos_->MoveReceivedIfFree(found.handle, "SHUT\\A.ZIP"); }),
            kAccessDenied);
  dos_->Close(found.handle);
  chmod(dir_.Host("SHUT").c_str(), 0755);
}

TEST_F(PosixDosTest, EraseReceivedErasesTheEntryItOpened) {
  ReceivedFile found = dos_->OpenReceived("a.zip", "C:\\", OpenMode::kReadWrite);
  ASSERT_EQ(found.status, Received::kOpen);
  // The entry goes by the handle, not by a path: it was opened as "a.zip" and A.ZIP disappears.
  // The handle stays open and still has to be closed.
  dos_->EraseReceived(found.handle);
  dos_->Close(found.handle);
  EXPECT_FALSE(dir_.Exists("A.ZIP"));
  EXPECT_EQ(dir_.Read("DATA.TXT"), "hello");
}

TEST_F(PosixDosTest, TextAndRecordFilesMustBeRegular) {
  ASSERT_EQ(mkfifo(dir_.Host("PIPE").c_str(), 0600), 0);
  // Open follows the link and judges what it leads to, here a character device. kAppend is left
  // out of the loop because it does accept such files, as the FIFO and /dev/full tests show.
  ASSERT_EQ(symlink("/dev/null", dir_.Host("NULL").c_str()), 0);
  for (OpenMode mode : {OpenMode::kRead, OpenMode::kReadWrite}) {
    EXPECT_EQ(RunTimeErrorOf([&] { dos_->Open("PIPE", mode); }), kAccessDenied);
    EXPECT_EQ(RunTimeErrorOf([&] { dos_->Open("NULL", mode); }), kAccessDenied);
    EXPECT_EQ(RunTimeErrorOf([&] { dos_->Open("SUB", mode); }), kAccessDenied);
  }
}

TEST_F(PosixDosTest, MoveToAnotherFileSystemIs17) {
  // Has to be a writable array, since mkdtemp puts the name it made in place of the X's.
  char shm[] = "/dev/shm/tovra-test-XXXXXX";
  if (mkdtemp(shm) == nullptr) GTEST_SKIP() << "no /dev/shm";
  struct stat a, b;
  ASSERT_EQ(stat(shm, &a), 0);
  ASSERT_EQ(stat(dir_.path().c_str(), &b), 0);
  // On one file system the move would simply succeed, so there would be nothing to test.
  if (a.st_dev == b.st_dev) {
    rmdir(shm);
    GTEST_SKIP() << "/dev/shm and the scratch directory share a file system";
  }
  std::unique_ptr<Dos> dos = MakePosixDos(PosixDosOptions{dir_.path(), {{'D', shm}}});
  ReceivedFile found = dos->OpenReceived("A.ZIP", ".", OpenMode::kReadWrite);
  EXPECT_EQ(RunTimeErrorOf([&] { dos->MoveReceived(found.handle, "D:\\A.ZIP"); }), kNotSameDevice);
  dos->Close(found.handle);
  // The move is not replaced by a copy: the file stays where it was and nothing appears under the
  // new name.
  EXPECT_EQ(dir_.Read("A.ZIP"), "zip");
  EXPECT_FALSE(dos->FileExists("D:\\A.ZIP"));
  rmdir(shm);
}

TEST_F(PosixDosTest, MoveByLinkRefusesAnExistingTarget) {
  // Both move functions called here return an errno value, 0 for a finished move, instead of
  // raising a Stop. After EEXIST source and target must both be unchanged.
  EXPECT_EQ(MoveByLink(AT_FDCWD, dir_.Host("A.ZIP"), dir_.Host("DATA.TXT")), EEXIST);
  EXPECT_EQ(dir_.Read("A.ZIP"), "zip");
  EXPECT_EQ(dir_.Read("DATA.TXT"), "hello");
  EXPECT_EQ(MoveByLink(AT_FDCWD, dir_.Host("A.ZIP"), dir_.Host("SUB/A.ZIP")), 0);
  EXPECT_FALSE(dir_.Exists("A.ZIP"));
  EXPECT_EQ(dir_.Read("SUB/A.ZIP"), "zip");
  EXPECT_EQ(MoveWithoutReplacing(AT_FDCWD, dir_.Host("SUB/A.ZIP"), dir_.Host("DATA.TXT")), EEXIST);
  EXPECT_EQ(dir_.Read("DATA.TXT"), "hello");
}

TEST_F(PosixDosTest, Erase) {
  // "a.zip" comes last because it is the one case that removes something. A directory gives 5 with
  // or without a closing backslash and keeps its contents.
  static const struct {
    const char* path;
    int error;
  } kCases[] = {
      {"NONE.ZIP", 2}, {"NODIR\\A.ZIP", 3}, {"SUB", 5}, {"sub\\", 5}, {"a.zip", 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(RunTimeErrorOf([&] { dos_->Erase(c.path); }), c.error);
  }
  EXPECT_FALSE(dir_.Exists("A.ZIP"));
  EXPECT_TRUE(dir_.Exists("SUB/IN.TXT"));
}

TEST_F(PosixDosTest, FileExists) {
  dir_.Write(std::string(79, 'F'), "f");
  // This file exists and is still not found by its full name: cut to 79 characters, the path names
  // no entry. The 79 F's with a tail are cut to exactly the name on disk.
  dir_.Write(std::string(80, 'G'), "g");
  static const struct {
    std::string path;
    bool exists;
  } kCases[] = {
      {"DATA.TXT", true},
      {"data.txt", true},
      {"SUB", true},  // a directory is an entry too
      {"sub\\in.txt", true},
      {"C:\\SUB\\IN.TXT", true},
      {"MISSING", false},
      {"NODIR\\X", false},
      {"DATA.TXT\\X", false},
      {"", false},
      {"Z:\\DATA.TXT", false},
      {std::string(79, 'F') + "TRAILING", true},  // only 79 characters count
      {std::string(80, 'G'), false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    // No path here may stop: a missing directory or an unmapped drive, which give 3 in Open, are
    // plain false.
    EXPECT_EQ(dos_->FileExists(c.path), c.exists);
  }
}

TEST_F(PosixDosTest, LockHoldsItsRangeUntilUnlocked) {
  FileHandle f = dos_->Open("DATA.TXT", OpenMode::kReadWrite);
  dos_->Lock(f, 3, 0);  // from byte 3 on, however far the file grows
  EXPECT_EQ(LockSeenFromOutside(dir_.Host("DATA.TXT"), 0, 3), F_UNLCK);
  // Bytes 2 and 3 are asked for and only byte 3 is locked; one shared byte is enough to see the
  // lock.
  EXPECT_EQ(LockSeenFromOutside(dir_.Host("DATA.TXT"), 2, 2), F_WRLCK);
  EXPECT_EQ(LockSeenFromOutside(dir_.Host("DATA.TXT"), 1000, 1), F_WRLCK);
  dos_->Unlock(f, 3, 0);
  EXPECT_EQ(LockSeenFromOutside(dir_.Host("DATA.TXT")), F_UNLCK);
  dos_->Lock(f, 0, 2);
  // A lock of 2 bytes from 0 covers bytes 0 and 1, so everything from byte 2 on is free.
  EXPECT_EQ(LockSeenFromOutside(dir_.Host("DATA.TXT"), 2, 0), F_UNLCK);
  EXPECT_EQ(LockSeenFromOutside(dir_.Host("DATA.TXT"), 1, 1), F_WRLCK);
  dos_->Close(f);
}

TEST_F(PosixDosTest, LockDirectoryHoldsTheDirectoryUntilItsHolderEnds) {
  using std::chrono::milliseconds;
  EXPECT_FALSE(dos_->DirectoryLockHeld(""));
  {
    std::unique_ptr<Dos> first = dir_.MakeDos();
    ASSERT_TRUE(first->LockDirectory("", milliseconds(0)));
    EXPECT_TRUE(dos_->DirectoryLockHeld(""));
    EXPECT_TRUE(dos_->DirectoryLockHeld("C:\\"));  // the same directory by another path
    // Another Dos of the same process is refused just as another process is below: the lock
    // belongs to the Dos that took it, and goes when `first` is destroyed at the end of the block.
    EXPECT_FALSE(dos_->LockDirectory("", milliseconds(50)));
    EXPECT_EQ(InChild([&] { return dir_.MakeDos()->LockDirectory("", milliseconds(0)) ? 0 : 1; }),
              1);
    EXPECT_FALSE(dos_->DirectoryLockHeld("SUB"));  // another directory
  }
  // Looking takes nothing: the lock is free for the next at once.
  EXPECT_FALSE(dos_->DirectoryLockHeld(""));
  EXPECT_TRUE(dos_->LockDirectory("", milliseconds(0)));
  // A directory that does not exist stops; false is kept for a lock that somebody else holds.
  EXPECT_THROW(dir_.MakeDos()->LockDirectory("NONE", milliseconds(0)), Stop);
}

TEST_F(PosixDosTest, LockDirectoryGoesWithAKilledHolder) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    std::unique_ptr<Dos> holder = dir_.MakeDos();
    char held = holder->LockDirectory("", std::chrono::milliseconds(0)) ? 'y' : 'n';
    if (write(ready[1], &held, 1) != 1) _exit(1);
    // The holder never lets go by itself, and SIGKILL runs no destructor, so the lock can only be
    // released by the system when the process ends.
    for (;;) pause();
  }
  // With this end still open in the parent, the read below would wait forever if the child died
  // before it wrote; now it would return 0 and fail the test.
  close(ready[1]);
  char held = 0;
  ASSERT_EQ(read(ready[0], &held, 1), 1);
  close(ready[0]);
  EXPECT_EQ(held, 'y');
  EXPECT_TRUE(dos_->DirectoryLockHeld(""));
  kill(pid, SIGKILL);
  // Waits until the holder is really gone. The lock is then tried with no time to wait, so an
  // earlier try could still find it held.
  waitpid(pid, nullptr, 0);
  EXPECT_TRUE(dos_->LockDirectory("", std::chrono::milliseconds(0)));
}

TEST_F(PosixDosTest, StandardHandlesWriteAndAreNeverClosed) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  int code = InChild([&] {
    // Only the child's standard output is replaced by the pipe; the test runner keeps its own.
    dup2(fds[1], 1);
    FileHandle out = dos_->StandardHandle(1);
    dos_->Write(out, "shown\r\n", 7);
    dos_->Close(out);
    // F_GETFD gives -1 on a closed descriptor, so a code of 0 proves that Close left descriptor 1
    // open.
    return fcntl(1, F_GETFD) == -1 ? 1 : 0;
  });
  close(fds[1]);
  char buf[16] = {};
  ssize_t n = read(fds[0], buf, sizeof buf);
  close(fds[0]);
  EXPECT_EQ(code, 0);
  // A failed read gives -1, which as a length would become a huge number; it counts as no output
  // instead.
  EXPECT_EQ(std::string(buf, n > 0 ? n : 0), "shown\r\n");
}

// The local screen on a pipe that nobody reads: its writes lose what the
// pipe cannot take and return at once; the descriptor keeps its own mode.
TEST_F(PosixDosTest, ScreenWritesNeverWait) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  int code = InChild([&] {
    alarm(20);  // a write that waited would end here
    dup2(fds[1], 1);
    FileHandle screen = dos_->ScreenHandle(1);
    // Asking again gives the same screen handle, and that handle differs from the standard one for
    // the same descriptor. Their writes behave differently, so the two must not be mixed up.
    if (screen != dos_->ScreenHandle(1) || screen == dos_->StandardHandle(1)) return 2;
    std::string block(4096, 'x');
    for (int i = 0; i < 64; ++i) dos_->Write(screen, block.data(), block.size());  // 256 KB
    dos_->Write(screen, "last\r\n", 6);
    dos_->Close(screen);
    // O_NONBLOCK belongs to the open file that descriptor 1 shares with other descriptors and
    // processes; setting it there would change their writes too.
    if (fcntl(1, F_GETFL) & O_NONBLOCK) return 3;
    return fcntl(1, F_GETFD) == -1 ? 1 : 0;
  });
  // Reading starts only after the child has ended, so nothing drained the pipe while it wrote.
  // Once this end is closed, the loop below finds the end of the data instead of waiting.
  close(fds[1]);
  size_t total = 0;
  char buf[65536];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) total += static_cast<size_t>(n);
  close(fds[0]);
  EXPECT_EQ(code, 0);
  EXPECT_GT(total, 0u);
  EXPECT_LT(total, 64u * 4096);  // the pipe's size, far less than was written
}

TEST_F(PosixDosTest, ScreenWritesStopOnOtherFailures) {
  int code = InChild([&] {
    // A device without space fails with another error than a full pipe. Only output that would
    // have to wait may be dropped; this failure still has to stop.
    int full = open("/dev/full", O_WRONLY);
    dup2(full, 1);
    try {
      dos_->Write(dos_->ScreenHandle(1), "x", 1);
    } catch (const Stop& stop) {
      return stop.error_number();
    }
    return 0;
  });
  EXPECT_EQ(code, kDiskWriteError);
}

TEST_F(PosixDosTest, NowIsTheLocalTime) {
  time_t before = time(nullptr);
  LocalTime now = dos_->Now();
  time_t after = time(nullptr);
  bool matched = false;
  // The minute may turn between the calls, so Now may agree with the time read before it or with
  // the one read after it. tm_year counts from 1900 and tm_mon from 0, hence the additions.
  for (time_t t : {before, after}) {
    struct tm tm;
    localtime_r(&t, &tm);
    matched |= now.year == tm.tm_year + 1900 && now.month == tm.tm_mon + 1 &&
               now.day == tm.tm_mday && now.hour == tm.tm_hour && now.minute == tm.tm_min;
  }
  EXPECT_TRUE(matched);
}

TEST(OpenClosedStandardDescriptorsTest, OpensDevNullWhereClosed) {
  int code = InChild([] {
    struct stat out_before, null_dev, st;
    fstat(1, &out_before);
    stat("/dev/null", &null_dev);
    close(0);
    close(2);
    OpenClosedStandardDescriptors();
    for (int fd : {0, 2}) {
      // st_rdev is the number of the device itself, so this holds only if the descriptor now leads
      // to /dev/null. Descriptor 1 was open and must still be the same file, which its inode
      // number shows below.
      if (fstat(fd, &st) != 0 || st.st_rdev != null_dev.st_rdev) return 1;
    }
    if (fstat(1, &st) != 0 || st.st_ino != out_before.st_ino) return 2;
    // The system hands out the lowest free number, so a result above 2 shows that 0, 1 and 2 are
    // all in use.
    int next = open("/dev/null", O_RDONLY);
    return next > 2 ? 0 : 3;
  });
  EXPECT_EQ(code, 0);
}

TEST(PosixDosOptionsTest, FromEnvironment) {
  setenv("TOVRA_DRIVE_Q", "/srv/q", 1);
  setenv("TOVRA_DRIVE_R", "", 1);
  PosixDosOptions options = PosixDosOptionsFromEnvironment();
  unsetenv("TOVRA_DRIVE_Q");
  unsetenv("TOVRA_DRIVE_R");
  char* cwd = getcwd(nullptr, 0);
  EXPECT_EQ(options.current_directory, cwd);
  free(cwd);
  // Counted before the look-up below, because operator[] would itself add a missing entry.
  EXPECT_EQ(options.drives.count('Q'), 1u);
  EXPECT_EQ(options.drives['Q'], "/srv/q");
  EXPECT_EQ(options.drives.count('R'), 0u);
}

}  // namespace
}  // namespace tovra

namespace tovra {
namespace {

// What a stop of the seam says of the call that failed.
FailedCall CallOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const Stop& stop) {
    return stop.call();
  }
  // Marks the test as failed but lets it go on, with an empty FailedCall for the caller to
  // compare.
  ADD_FAILURE() << "no stop";
  return {};
}

TEST_F(PosixDosTest, AStopNamesTheFailedCallAndItsHostPath) {
  // The directory is found, the name in it is not: the host path is the
  // name it would have there.
  FailedCall open = CallOf([&] { dos_->Open("c:\\sub\\NONE.TXT", OpenMode::kRead); });
  EXPECT_EQ(open.operation, "opening");
  EXPECT_EQ(open.dos_path, "c:\\sub\\NONE.TXT");
  // The DOS path is reported as the caller wrote it, while the host path carries the real case of
  // the directory found: "sub" becomes SUB.
  EXPECT_EQ(open.host_path, dir_.Host("SUB/NONE.TXT"));

  FailedCall list = CallOf([&] { dos_->ListDirectory("C:\\NODIR\\"); });
  EXPECT_EQ(list.operation, "listing");
  EXPECT_EQ(list.host_path, "");  // leads nowhere

  // A call on an open file names the path it was opened by.
  FileHandle f = dos_->Open("C:\\DATA.TXT", OpenMode::kRead);
  FailedCall write = CallOf([&] { dos_->Write(f, "x", 1); });  // opened for reading only
  EXPECT_EQ(write.operation, "writing");
  EXPECT_EQ(write.dos_path, "C:\\DATA.TXT");
  EXPECT_EQ(write.host_path, dir_.Host("DATA.TXT"));
  dos_->Close(f);

  // A handle the program never had names nothing.
  EXPECT_EQ(CallOf([&] { dos_->Read(f, nullptr, 0); }).operation, "");

  ReceivedFile r = dos_->OpenReceived("C:\\A.ZIP", "C:\\", OpenMode::kReadWrite);
  ASSERT_EQ(r.status, Received::kOpen);
  FailedCall move = CallOf([&] { dos_->MoveReceived(r.handle, "C:\\NODIR\\A.ZIP"); });
  // The operation holds the source and ends in "to", so that followed by dos_path it reads "moving
  // C:\A.ZIP to C:\NODIR\A.ZIP".
  EXPECT_EQ(move.operation, "moving C:\\A.ZIP to");
  EXPECT_EQ(move.dos_path, "C:\\NODIR\\A.ZIP");
  dos_->Close(r.handle);
}

}  // namespace
}  // namespace tovra
