// Dos::ListDirectory of the program's Dos: the names of a directory, found
// as DOS paths are, in byte order.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dos/posix_dos.h"
#include "fault_dos.h"
#include "scratch_dir.h"

namespace tovra {
namespace {

using Names = std::vector<std::string>;

class ListDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"b.zip", "A.ZIP", "a.zip", "Z", "_x", "SUB/IN.TXT"}) {
      dir_.Write(std::string("UL/") + name, "x");
    }
    dir_.MakeDir("EMPTY");
    dir_.Write("FILE.TXT", "x");
  }

  ScratchDir dir_;
  std::unique_ptr<Dos> dos_ = dir_.MakeDos();
};

TEST_F(ListDirectoryTest, NamesEveryEntryInByteOrder) {
  static const struct {
    const char* dir;
    Names names;
  } cases[] = {
      {"C:\\UL\\", {"A.ZIP", "SUB", "Z", "_x", "a.zip", "b.zip"}},  // a directory too
      {"C:\\UL", {"A.ZIP", "SUB", "Z", "_x", "a.zip", "b.zip"}},
      {"c:/ul/sub", {"IN.TXT"}},  // found with letters folded
      {"UL\\SUB\\..\\SUB", {"IN.TXT"}},
      {"EMPTY", {}},
      {"C:", {"EMPTY", "FILE.TXT", "UL"}},
      {".", {"EMPTY", "FILE.TXT", "UL"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dir);
    EXPECT_EQ(dos_->ListDirectory(c.dir), c.names);
  }
}

TEST_F(ListDirectoryTest, StopsWithPathNotFound) {
  for (const char* dir :
       {"C:\\NONE", "C:\\NONE\\", "C:\\NONE\\UL", "FILE.TXT", "FILE.TXT\\", "Q:\\"}) {
    SCOPED_TRACE(dir);
    EXPECT_EQ(RunTimeErrorOf([&] { dos_->ListDirectory(dir); }), kPathNotFound);
  }
}

// An empty directory setting (TAG_UL_DIR without a value) is the current
// directory.
TEST_F(ListDirectoryTest, AnEmptyPathIsTheCurrentDirectory) {
  EXPECT_EQ(dos_->ListDirectory(""), dos_->ListDirectory("."));
  EXPECT_FALSE(dos_->ListDirectory("").empty());
}

// A directory that may be searched but not read: 5. Root reads every
// directory, so a child that runs as root takes another user first.
TEST_F(ListDirectoryTest, AnUnreadableDirectoryStopsWithAccessDenied) {
  ASSERT_EQ(chmod(dir_.Host("UL").c_str(), 0300), 0);
  ASSERT_EQ(chmod(dir_.path().c_str(), 0711), 0);
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    if (geteuid() == 0 && setuid(65534) != 0) _exit(98);
    std::unique_ptr<Dos> dos = dir_.MakeDos();
    _exit(RunTimeErrorOf([&] { dos->ListDirectory("C:\\UL"); }));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  chmod(dir_.Host("UL").c_str(), 0700);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kAccessDenied);
}

TEST_F(ListDirectoryTest, FaultDosCountsAndFailsIt) {
  FaultDos fault(*dos_);
  fault.FailOpAt(DosOp::kListDirectory, 2, kDeviceError);
  EXPECT_EQ(fault.ListDirectory("EMPTY"), Names{});
  EXPECT_EQ(RunTimeErrorOf([&] { fault.ListDirectory("EMPTY"); }), kDeviceError);
  EXPECT_EQ(fault.LogLines(), (Names{"ListDirectory EMPTY", "ListDirectory EMPTY !162"}));
  EXPECT_EQ(fault.operations(), 2);
}

}  // namespace
}  // namespace tovra
