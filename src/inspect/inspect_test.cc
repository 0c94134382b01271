/*
 * Runs RunInspect on two small data files in a scratch directory and checks what it prints, which
 * file operations it makes and how it stops. The fixture writes both files before each test. Calls
 * go through dos_, a wrapper round the real Dos that keeps a log of them and can be told to fail
 * one; only the test of a shrinking file puts a wrapper of its own round real_ instead. Stops are
 * caught and compared by kind, exit code, message or error number.
 */
#include "inspect/inspect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fault_dos.h"
#include "inspect/inspect_options.h"
#include "records/upload_record.h"
#include "records/user_record.h"
#include "scratch_dir.h"

namespace tovra {
namespace {

std::string UploadBytes(std::string_view file, std::string_view description,
                        std::string_view uploader) {
  UploadRecord r;
  r.SetFileName(file);
  r.SetDescription(description);
  r.SetUploader(uploader);
  r.SetUploadFlags(1);
  return std::string(r.bytes.begin(), r.bytes.end());
}

std::string UserBytes(std::string_view name) {
  UserRecord r;
  r.SetUserName(name);
  return std::string(r.bytes.begin(), r.bytes.end());
}

// The first column of each line after the header: the record indexes shown.
std::vector<std::string> Indexes(const std::string& table) {
  std::vector<std::string> out;
  // Begins after the header's LF. Every line has to end with LF, since the next line's start is
  // taken from it.
  size_t pos = table.find('\n') + 1;
  while (pos < table.size()) {
    size_t end = table.find('\n', pos);
    std::string line = table.substr(pos, end - pos);
    // The index column is right-aligned, so blanks come first: in "    3  D.ZIP" the number starts
    // at 4 and ends at the next blank, which gives "3".
    size_t first = line.find_first_not_of(' ');
    out.push_back(line.substr(first, line.find(' ', first) - first));
    pos = end + 1;
  }
  return out;
}

class InspectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Records 3 and 4 are near misses: one has a blank after the "?", the other a small "d" in the
    // uploader's name. A looser comparison would let them through.
    dir_.Write("BBS/ULDIR.DAT",
               UploadBytes("A.ZIP", "?", "John Doe") + UploadBytes("B.ZIP", "Done", "John Doe") +
                   UploadBytes("C.ZIP", "?", "Mary Roe") + UploadBytes("D.ZIP", "? ", "John Doe") +
                   UploadBytes("E.ZIP", "?", "John doe"));
    // The seven bytes of "partial" make a tail too short for a record, so the file still holds
    // two.
    dir_.Write("BBS/USERS.LST", UserBytes("JOHN DOE") + UserBytes("MARY ROE") + "partial");
  }

  // The order matters: real_ is made from dir_ and dos_ refers to *real_, so each has to be built
  // after, and destroyed before, what it uses.
  ScratchDir dir_;
  std::unique_ptr<Dos> real_ = dir_.MakeDos();
  FaultDos dos_{*real_};
};

// Both filters must hold at once: --waiting leaves 0, 2 and 4, --uploader "John Doe" leaves 0, 1
// and 3, so together they leave 0. "John" alone matches nobody, as the whole name is compared.
// Record 3 asked for with --waiting gives an empty table and no stop, because it exists but fails
// the filter. The users cases also reach one file by a lower-case path with slashes and by a
// relative one.
TEST_F(InspectTest, SelectsRecords) {
  static const struct {
    std::vector<std::string> args;
    std::vector<std::string> indexes;
  } cases[] = {
      {{"uploads", "C:\\BBS\\ULDIR.DAT"}, {"0", "1", "2", "3", "4"}},
      {{"--waiting", "uploads", "C:\\BBS\\ULDIR.DAT"}, {"0", "2", "4"}},
      {{"--uploader", "John Doe", "uploads", "C:\\BBS\\ULDIR.DAT"}, {"0", "1", "3"}},
      {{"--waiting", "--uploader", "John Doe", "uploads", "C:\\BBS\\ULDIR.DAT"}, {"0"}},
      {{"--uploader", "John", "uploads", "C:\\BBS\\ULDIR.DAT"}, {}},
      {{"--record", "3", "uploads", "C:\\BBS\\ULDIR.DAT"}, {"3"}},
      {{"--record", "3", "--waiting", "uploads", "C:\\BBS\\ULDIR.DAT"}, {}},
      {{"--record", "1", "users", "c:/bbs/users.lst"}, {"1"}},
      {{"users", "BBS\\USERS.LST"}, {"0", "1"}},
  };
  for (const auto& c : cases) {
    // The kind is the last argument but one in every case, just before the path.
    SCOPED_TRACE(c.args[c.args.size() - 2] + " " + std::to_string(c.args.size()));
    InspectOutput out = RunInspect(dos_, c.args, false);
    EXPECT_EQ(Indexes(out.out), c.indexes) << out.out;
  }
}

TEST_F(InspectTest, OpensTheFileForReadingOnly) {
  for (const char* kind : {"users", "uploads"}) {
    SCOPED_TRACE(kind);
    // Emptied for each kind, so that a failure is traced to the right one; the log then covers
    // both the table and the JSON run.
    dos_.ClearLog();
    // The second letter tells the kinds apart: "users" has an "s" there, "uploads" a "p".
    std::string path = std::string("C:\\BBS\\") + (kind[1] == 's' ? "USERS.LST" : "ULDIR.DAT");
    for (bool json : {false, true}) {
      std::vector<std::string> args = {kind, path};
      if (json) args.insert(args.begin(), "--json");
      RunInspect(dos_, args, false);
    }
    for (const DosCall& call : dos_.log()) {
      SCOPED_TRACE(call.ToString());
      // Any other operation in the log fails the test, and so does an open in a mode that could
      // write.
      EXPECT_TRUE(call.op == DosOp::kOpen || call.op == DosOp::kSize || call.op == DosOp::kRead ||
                  call.op == DosOp::kClose);
      if (call.op == DosOp::kOpen) {
        EXPECT_EQ(call.mode, OpenMode::kRead);
      }
    }
  }
}

TEST_F(InspectTest, NotesAPartialRecordOnlyInTheTable) {
  InspectOutput table = RunInspect(dos_, {"users", "C:\\BBS\\USERS.LST"}, false);
  // Two records of 585 bytes take 1170 of the 1177, which leaves 7. The table has no place for
  // that number, so it goes to err; the JSON carries it as a member and err stays empty.
  EXPECT_EQ(table.err,
            "tovra-inspect: C:\\BBS\\USERS.LST: 7 bytes after the last whole record (the length, "
            "1177, is not a multiple of 585)\r\n");
  InspectOutput json = RunInspect(dos_, {"--json", "users", "C:\\BBS\\USERS.LST"}, false);
  EXPECT_EQ(json.err, "");
  EXPECT_NE(json.out.find("\"partial_bytes\": 7,"), std::string::npos);
  EXPECT_EQ(RunInspect(dos_, {"uploads", "C:\\BBS\\ULDIR.DAT"}, false).err, "");
}

// The runtime errors keep their DOS numbers as exit codes: 2 for a file not found, 3 for a path
// not found, 5 for access denied. Record 2 is the first past the end of a file that holds 0 and 1,
// as the partial tail does not count.
TEST_F(InspectTest, Stops) {
  static const struct {
    const char* name;
    std::vector<std::string> args;
    Stop::Kind kind;
    int code;
  } cases[] = {
      {"missing file", {"users", "C:\\BBS\\NONE.LST"}, Stop::Kind::kRuntimeError, 2},
      {"missing directory", {"users", "C:\\NONE\\USERS.LST"}, Stop::Kind::kRuntimeError, 3},
      {"unmapped drive", {"users", "Q:\\USERS.LST"}, Stop::Kind::kRuntimeError, 3},
      {"a directory", {"users", "C:\\BBS"}, Stop::Kind::kRuntimeError, 5},
      {"record past the end",
       {"--record", "2", "users", "C:\\BBS\\USERS.LST"},
       Stop::Kind::kMessage,
       1},
      {"usage", {"users"}, Stop::Kind::kMessage, 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<Stop> stop = CatchStop([&] { RunInspect(dos_, c.args, false); });
    ASSERT_TRUE(stop.has_value());
    EXPECT_EQ(stop->kind(), c.kind);
    EXPECT_EQ(stop->exit_code(), c.code);
  }
  // No USERS.LST is in the current directory yet, so this stops on the missing file; once it is
  // written, the same command stops on the record number instead.
  std::optional<Stop> stop = CatchStop([&] {
    RunInspect(dos_, {"--record", "2", "users", "USERS.LST"}, false);
  });
  ASSERT_TRUE(stop.has_value());
  dir_.Write("USERS.LST", UserBytes("A") + UserBytes("B"));
  stop = CatchStop([&] { RunInspect(dos_, {"--record", "2", "users", "USERS.LST"}, false); });
  ASSERT_TRUE(stop.has_value());
  EXPECT_EQ(stop->message(), "tovra-inspect: USERS.LST has no record 2: it holds 2 whole records");
}

// Each of the four operations of a run fails in turn, and its own error number has to come out,
// even when only the close fails.
TEST_F(InspectTest, AFailedReadStopsWithItsError) {
  static const struct {
    DosOp op;
    int error;
  } cases[] = {
      {DosOp::kOpen, kTooManyOpenFiles},
      {DosOp::kSize, kDeviceError},
      {DosOp::kRead, kDeviceError},
      {DosOp::kClose, kDeviceError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(DosOpName(c.op));
    // Without this the fault of the case before could still be set.
    dos_.ClearFaults();
    dos_.FailOpAt(c.op, 1, c.error);
    EXPECT_EQ(RunTimeErrorOf([&] {
                RunInspect(dos_, {"uploads", "C:\\BBS\\ULDIR.DAT"}, false);
              }),
              c.error);
  }
}

// A Dos on which the file holds only its first 100 bytes by the time it is
// read, fewer than its size said when it was opened.
class ShrinkingDos : public DosWrapper {
 public:
  using DosWrapper::DosWrapper;
  // The first call gives at most 100 bytes and every later one 0, which means end of file. A
  // reader that loops until it has all 735 bytes of the five records therefore comes up short.
  size_t Read(FileHandle f, void* b, size_t n, Site s) override {
    if (read_) return 0;
    read_ = true;
    return target_.Read(f, b, std::min<size_t>(n, 100), s);
  }

 private:
  bool read_ = false;
};

TEST_F(InspectTest, AFileThatShrinksWhileReadStopsWith100) {
  ShrinkingDos dos(*real_);
  EXPECT_EQ(RunTimeErrorOf([&] {
              RunInspect(dos, {"uploads", "C:\\BBS\\ULDIR.DAT"}, false);
            }),
            kDiskReadError);
}

TEST_F(InspectTest, HelpShowsTheUsage) {
  InspectOutput out = RunInspect(dos_, {"--help"}, false);
  EXPECT_EQ(out.out, std::string(kInspectUsage) + "\n");
  // Help is answered before any file is touched.
  EXPECT_TRUE(dos_.log().empty());
}

}  // namespace
}  // namespace tovra
