/*
 * Checks the upload directory file byte for byte: a test lays out ULDIR.DAT in a scratch
 * directory, works on it through a Dos made for that directory, then compares what the file holds
 * with records built anew. Where the program must stop, RunTimeErrorOf gives the error's number to
 * compare. The test of WriteDescription also puts a FaultDos in between, whose log shows the order
 * of the locks, reads and writes.
 */
#include "records/upload_directory_file.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "fault_dos.h"
#include "scratch_dir.h"

namespace tovra {
namespace {

// The "?" makes it a record that WriteDescription accepts. The same name gives the same bytes, so
// a test can call this again to build the file it expects.
UploadRecord NewRecord(const std::string& name) {
  UploadRecord r;
  r.SetFileName(name);
  r.SetDescription("?");
  r.SetUploader("John Doe");
  r.SetUploadFlags(1);
  return r;
}

std::string Bytes(const UploadRecord& r) { return std::string(r.bytes.begin(), r.bytes.end()); }

TEST(UploadDirectoryFileTest, AppendsToAnEmptyFileAndReadsBack) {
  ScratchDir dir;
  dir.Write("TAG/ULDIR.DAT", "");
  auto dos = dir.MakeDos();
  {
    // Named in lower case here, though the file on disk is in capitals: a DOS path finds it either
    // way.
    UploadDirectoryFile file(*dos, "C:\\TAG\\uldir.dat");
    EXPECT_EQ(file.Count(), 0);
    file.Seek(file.Count());
    EXPECT_TRUE(file.Eof());
    file.Write(NewRecord("A.ZIP"));
    file.Append(NewRecord("B.ZIP"));
    file.Close();
  }
  EXPECT_EQ(dir.Read("TAG/ULDIR.DAT"), Bytes(NewRecord("A.ZIP")) + Bytes(NewRecord("B.ZIP")));
  UploadDirectoryFile file(*dos, "C:\\TAG\\ULDIR.DAT");
  std::vector<std::string> names;
  file.Seek(0);
  while (!file.Eof()) {
    UploadRecord r;
    file.Read(r);
    names.push_back(r.FileName());
  }
  file.Close();
  EXPECT_EQ(names, (std::vector<std::string>{"A.ZIP", "B.ZIP"}));
}

TEST(UploadDirectoryFileTest, APartialRecordAtTheEndIsWrittenOver) {
  ScratchDir dir;
  const std::string whole = Bytes(NewRecord("ONE.ZIP")) + Bytes(NewRecord("TWO.ZIP"));
  // 2 * 147 + 50 = 344 bytes, so Count gives 2. The new record goes to byte 294 and ends at 441,
  // past the last of the 50 stray bytes.
  dir.Write("ULDIR.DAT", whole + std::string(50, 'x'));
  auto dos = dir.MakeDos();
  UploadDirectoryFile file(*dos, "ULDIR.DAT");
  EXPECT_EQ(file.Count(), 2);
  file.Seek(file.Count());
  file.Write(NewRecord("NEW.ZIP"));
  file.Close();
  EXPECT_EQ(dir.Read("ULDIR.DAT"), whole + Bytes(NewRecord("NEW.ZIP")));
}

TEST(UploadDirectoryFileTest, RewritesOneRecordInPlace) {
  ScratchDir dir;
  std::mt19937_64 rng(12);
  std::string before(3 * UploadRecord::kSize, '\0');
  // Random bytes fill every field with values that no setter would leave, so a rewrite that tidied
  // other fields would show. The fixed seed gives the same bytes on each run.
  for (char& c : before) c = static_cast<char>(rng());
  dir.Write("ULDIR.DAT", before);
  auto dos = dir.MakeDos();
  UploadDirectoryFile file(*dos, "ULDIR.DAT");
  UploadRecord r;
  file.Seek(1);
  file.Read(r);
  r.SetDescription("Described at last");
  // The read moved the position on to record 2; without this Seek the write would land on the
  // third record.
  file.Seek(1);
  file.Write(r);
  file.Close();
  std::string want = before;
  want.replace(UploadRecord::kSize, UploadRecord::kSize, Bytes(r));
  EXPECT_EQ(dir.Read("ULDIR.DAT"), want);
}

TEST(UploadDirectoryFileTest, ReadInPlaceSeesTheRecordThatReadCopies) {
  ScratchDir dir;
  UploadRecord other = NewRecord("B.ZIP");
  other.SetUploader("Jane Roe");
  other.SetDescription("Done");
  dir.Write("ULDIR.DAT", Bytes(NewRecord("A.ZIP")) + Bytes(other));
  auto dos = dir.MakeDos();
  UploadDirectoryFile file(*dos, "ULDIR.DAT");
  file.Seek(0);
  // The two records differ in uploader and description, so the view's tests are compared once
  // where they hold and once where they don't.
  for (const UploadRecord& want : {NewRecord("A.ZIP"), other}) {
    SCOPED_TRACE(want.FileName());
    ASSERT_FALSE(file.Eof());
    const UploadRecord::View next = file.ReadInPlace();
    EXPECT_EQ(next.UploaderIs("John Doe"), want.UploaderIs("John Doe"));
    EXPECT_EQ(next.DescriptionIs("?"), want.DescriptionIs("?"));
    UploadRecord copy;
    next.CopyTo(copy);
    EXPECT_EQ(Bytes(copy), Bytes(want));
  }
  EXPECT_TRUE(file.Eof());
  EXPECT_EQ(RunTimeErrorOf([&] { file.ReadInPlace(); }), 100);
  file.Close();
}

TEST(UploadDirectoryFileTest, ReadingPastTheEndStops) {
  ScratchDir dir;
  dir.Write("ULDIR.DAT", Bytes(NewRecord("A.ZIP")));
  auto dos = dir.MakeDos();
  UploadDirectoryFile file(*dos, "ULDIR.DAT");
  UploadRecord r;
  // Moving to the end is allowed; it is the read there that stops.
  file.Seek(1);
  EXPECT_EQ(RunTimeErrorOf([&] { file.Read(r); }), 100);
}

TEST(UploadDirectoryFileTest, MissingFileStopsAndIsNotCreated) {
  ScratchDir dir;
  auto dos = dir.MakeDos();
  EXPECT_EQ(RunTimeErrorOf([&] { UploadDirectoryFile file(*dos, "ULDIR.DAT"); }), 2);
  EXPECT_FALSE(dir.Exists("ULDIR.DAT"));
}

TEST(UploadDirectoryFileTest, WriteDescriptionKeepsWhatTheBbsChangedAndOnlyThatRecord) {
  UploadRecord asked = NewRecord("A.ZIP");
  UploadRecord flagged = asked;
  flagged.SetUploadFlags(7);  // the sysop's flags, set while the caller typed
  UploadRecord other = NewRecord("B.ZIP");
  UploadRecord described = asked;
  described.SetDescription("By the sysop");
  UploadRecord renamed = asked;
  renamed.SetUploader("Jane Doe");
  // Each refused row breaks one condition of WriteDescription: the file name, the waiting "?", the
  // uploader, or the record being there at all. The first row differs only in its flags, which are
  // not compared.
  static const struct {
    const char* name;
    const UploadRecord* now;  // the record at index 1 when the answer comes; null: none
    bool written;
  } kCases[] = {
      {"the same record, its flags set", &flagged, true},
      {"another file's record there", &other, false},
      {"described meanwhile", &described, false},
      {"another uploader", &renamed, false},
      {"the file cut before it", nullptr, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    // Without a record the file has 147 + 60 = 207 bytes: Count gives 1, so index 1 holds no whole
    // record.
    dir.Write("ULDIR.DAT", Bytes(other) + (c.now ? Bytes(*c.now) : std::string(60, 'x')));
    auto real = dir.MakeDos();
    FaultDos dos(*real);
    UploadDirectoryFile file(dos, "ULDIR.DAT");
    EXPECT_EQ(file.WriteDescription(1, asked, "A fine game"), c.written);
    file.Close();
    // Holds the file as the call left it; what it should hold is built in the comparisons below.
    std::string want = dir.Read("ULDIR.DAT");
    if (c.written) {
      // Built from the record as it was on disk, not from `asked`: the flags must still be 7,
      // where writing `asked` back would put 1.
      UploadRecord r = *c.now;
      r.SetDescription("A fine game");
      EXPECT_EQ(want, Bytes(other) + Bytes(r));
    } else {
      EXPECT_EQ(want, Bytes(other) + (c.now ? Bytes(*c.now) : std::string(60, 'x')));
    }
    // Read again under a lock of its bytes, and the lock given back.
    std::vector<std::string> calls;
    for (const DosCall& call : dos.log()) {
      if (call.op == DosOp::kLock || call.op == DosOp::kUnlock || call.op == DosOp::kRead ||
          call.op == DosOp::kWrite) {
        calls.push_back(DosOpName(call.op));
      }
    }
    std::vector<std::string> order = {"Lock", "Read", "Unlock"};
    // The lock is taken before the count shows that the record is gone, so it must be given back
    // even though nothing is read.
    if (!c.now) order = {"Lock", "Unlock"};
    if (c.written) order = {"Lock", "Read", "Write", "Unlock"};
    EXPECT_EQ(calls, order);
  }
}

}  // namespace
}  // namespace tovra
