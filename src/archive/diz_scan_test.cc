/*
 * Checks the scan as a whole on archives generated for each case: formats, choice of entry,
 * refused entries, limits, damage and input by descriptor. Most tests are tables of ScanCase that
 * ExpectScans runs one by one, building the archive and comparing the outcome, text and path. The
 * last two tests make their archives directly, since they alter the bytes or need an open file.
 */
#include "archive/diz_scan.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scratch_dir.h"
#include "test_archives.h"

namespace tovra {
namespace {

using Outcome = DizScan::Outcome;
using E = ArchiveEntry;

const E kDiz{"FILE_ID.DIZ", "Cool Game v1.0\r\n"};

// One row of a table: what to pack and what the scan should give. The defaults let rows that
// expect no DIZ stop after the outcome.
struct ScanCase {
  const char* name;
  std::string kind;
  std::vector<ArchiveEntry> entries;
  Outcome outcome;
  std::string text = "";   // when found
  std::string entry = "";  // when found
  // Passed on only for archives made by MakePythonArchive; the tool kinds ignore it.
  size_t filler = 0;
};

DizScan ScanArchive(const ScratchDir& dir, const ScanCase& c, const DizScanLimits& limits) {
  if (c.kind == "7z" || c.kind == "7z-encrypted" || c.kind == "zip-encrypted" || c.kind == "lzh" ||
      c.kind == "cab") {
    MakeToolArchive(dir, c.kind, "upload", c.entries);
  } else {
    MakePythonArchive(dir, c.kind, "upload", c.entries, c.filler);
  }
  return ScanMemoryForDiz(dir.Read("upload"), limits);
}

// Each case gets its own scratch folder because they all write to the same name, "upload". The
// path is compared only when a DIZ is expected, while the text must be empty for any other
// outcome, so nothing read from a refused entry may leak into the result.
void ExpectScans(const std::vector<ScanCase>& cases, const DizScanLimits& limits = {}) {
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " (" + c.kind + ")");
    ScratchDir dir;
    DizScan s = ScanArchive(dir, c, limits);
    EXPECT_EQ(s.outcome, c.outcome);
    EXPECT_EQ(s.text, c.outcome == Outcome::kFound ? c.text : "");
    if (c.outcome == Outcome::kFound) {
      EXPECT_EQ(s.entry, c.entry);
    }
  }
}

// The DIZ is the second entry, so each format must also step past a first one that does not match.
TEST(DizScanTest, Formats) {
  std::vector<ScanCase> cases;
  for (const char* kind :
       {"zip", "zip-stored", "tar", "tar.gz", "tar.bz2", "tar.xz", "7z", "lzh", "cab"}) {
    cases.push_back({"a top-level DIZ",
                     kind,
                     {{"GAME.EXE", "MZ"}, kDiz},
                     Outcome::kFound,
                     kDiz.data,
                     "FILE_ID.DIZ"});
  }
  ExpectScans(cases);
}

TEST(DizScanTest, WhichEntry) {
  std::vector<ScanCase> cases;
  // Nested before the top-level one, in formats that keep the order given.
  for (const char* kind : {"zip", "tar.gz", "lzh", "cab"}) {
    cases.push_back({"nested stored first",
                     kind,
                     {{"SUB/FILE_ID.DIZ", "nested"}, {"FILE_ID.DIZ", "top"}},
                     Outcome::kFound,
                     "top",
                     "FILE_ID.DIZ"});
  }
  // Ranks compare depth first, then name. "SUB/FILE_ID.DIZ" is {1, 0} and loses to a top-level
  // "desc.sdi" at {0, 1}; "A/B/FILE_ID.DIZ" is {2, 0} and loses to "C/FILE_ID.DIZ" at {1, 0}. In
  // the backslash case both entries have depth 1, so the name decides; were the backslash not a
  // separator, that entry would not match as a DIZ at all. Its path is expected back with a
  // forward slash.
  const std::vector<ScanCase> more = {
      {"only a nested one",
       "zip",
       {{"A/B/FILE_ID.DIZ", "deep"}},
       Outcome::kFound,
       "deep",
       "A/B/FILE_ID.DIZ"},
      {"less deep first",
       "zip",
       {{"A/B/FILE_ID.DIZ", "deep"}, {"C/FILE_ID.DIZ", "c"}},
       Outcome::kFound,
       "c",
       "C/FILE_ID.DIZ"},
      {"desc.sdi alone", "zip", {{"DESC.SDI", "sdi"}}, Outcome::kFound, "sdi", "DESC.SDI"},
      {"file_id.diz before desc.sdi",
       "zip",
       {{"DESC.SDI", "sdi"}, {"FILE_ID.DIZ", "diz"}},
       Outcome::kFound,
       "diz",
       "FILE_ID.DIZ"},
      {"the top level before the name",
       "tar.gz",
       {{"SUB/FILE_ID.DIZ", "nested"}, {"desc.sdi", "sdi"}},
       Outcome::kFound,
       "sdi",
       "desc.sdi"},
      {"letter case ignored",
       "zip",
       {{"File_Id.Diz", "mixed"}},
       Outcome::kFound,
       "mixed",
       "File_Id.Diz"},
      {"the first of equal rank",
       "zip",
       {{"FILE_ID.DIZ", "1"}, {"file_id.diz", "2"}},
       Outcome::kFound,
       "1",
       "FILE_ID.DIZ"},
      {"the first of equal depth",
       "tar",
       {{"B/FILE_ID.DIZ", "b"}, {"A/FILE_ID.DIZ", "a"}},
       Outcome::kFound,
       "b",
       "B/FILE_ID.DIZ"},
      {"dot folder is the top",
       "tar",
       {{"SUB/FILE_ID.DIZ", "nested"}, {"./FILE_ID.DIZ", "top"}},
       Outcome::kFound,
       "top",
       "./FILE_ID.DIZ"},
      {"backslashes separate folders",
       "zip",
       {{"SUB\\FILE_ID.DIZ", "nested"}, {"X/DESC.SDI", "sdi"}},
       Outcome::kFound,
       "nested",
       "SUB/FILE_ID.DIZ"},
      {"other names",
       "zip",
       {{"FILE_ID.DIZ.TXT", "a"}, {"XFILE_ID.DIZ", "b"}, {"FILE_ID", "c"}},
       Outcome::kNone},
      {"no DIZ", "tar.gz", {{"README.TXT", "hello"}}, Outcome::kNone},
      {"an empty archive", "tar", {}, Outcome::kNone},
  };
  cases.insert(cases.end(), more.begin(), more.end());
  ExpectScans(cases);
}

// Refused entries give kNone, not an error, and the search goes on: the rows with a second, nested
// entry show that a refused top-level one neither ends the scan nor counts as the best so far. The
// bombs unpack to 64u << 20, or 67108864, bytes and are dropped for their length. Encrypted data
// in a zip leaves the entry list readable, hence kNone, while encrypted 7z headers hide the list
// itself, hence kNotReadable.
TEST(DizScanTest, EntriesThatAreNoDiz) {
  ExpectScans({
      {"dot-dot", "zip", {{"../../FILE_ID.DIZ", "evil"}}, Outcome::kNone},
      {"dot-dot inside", "tar", {{"SUB/../FILE_ID.DIZ", "evil"}}, Outcome::kNone},
      {"from the root", "tar", {{"/FILE_ID.DIZ", "evil"}}, Outcome::kNone},
      {"a drive", "zip", {{"C:/FILE_ID.DIZ", "evil"}}, Outcome::kNone},
      {"a symbolic link", "zip", {{"FILE_ID.DIZ", "/etc/passwd", E::kSymlink}}, Outcome::kNone},
      {"a symbolic link in a tar",
       "tar.gz",
       {{"FILE_ID.DIZ", "/etc/passwd", E::kSymlink}},
       Outcome::kNone},
      {"a link, then a nested one",
       "tar",
       {{"FILE_ID.DIZ", "/etc/passwd", E::kSymlink}, {"SUB/FILE_ID.DIZ", "nested"}},
       Outcome::kFound,
       "nested",
       "SUB/FILE_ID.DIZ"},
      {"a directory", "zip", {{"FILE_ID.DIZ", "", E::kDir}}, Outcome::kNone},
      {"a 64 MiB zero bomb", "zip", {{"FILE_ID.DIZ", "", E::kFile, 64u << 20}}, Outcome::kNone},
      {"a bomb, then a nested one",
       "zip",
       {{"FILE_ID.DIZ", "", E::kFile, 64u << 20}, {"SUB/FILE_ID.DIZ", "nested"}},
       Outcome::kFound,
       "nested",
       "SUB/FILE_ID.DIZ"},
      {"an encrypted entry", "zip-encrypted", {kDiz}, Outcome::kNone},
      {"encrypted headers", "7z-encrypted", {kDiz}, Outcome::kNotReadable},
  });
}

// Fillers count as entries: 99 of them and the DIZ make exactly 100, which is allowed, while 100
// and the DIZ make 101. For length, 50 bytes are taken and 51 are passed over as no DIZ.
TEST(DizScanTest, Limits) {
  DizScanLimits limits;
  limits.max_entries = 100;
  limits.max_diz_bytes = 50;
  ExpectScans(
      {
          {"the DIZ within the entry limit",
           "zip",
           {kDiz},
           Outcome::kFound,
           kDiz.data,
           "FILE_ID.DIZ",
           99},
          {"the DIZ past the entry limit", "zip", {kDiz}, Outcome::kTooManyEntries, "", "", 100},
          {"the longest DIZ",
           "zip",
           {{"FILE_ID.DIZ", std::string(50, 'x')}},
           Outcome::kFound,
           std::string(50, 'x'),
           "FILE_ID.DIZ"},
          {"one byte longer", "tar.gz", {{"FILE_ID.DIZ", std::string(51, 'x')}}, Outcome::kNone},
      },
      limits);
}

TEST(DizScanTest, NoArchive) {
  ScratchDir dir;
  // Stored, not deflated, so the 3000 bytes of text lie in the file as they are; offsets 500 and
  // 1000, used below, then fall inside the DIZ's data.
  MakePythonArchive(dir, "zip-stored", "good.zip", {{"FILE_ID.DIZ", std::string(3000, 'd')}});
  MakePythonArchive(dir, "tar.gz", "good.tgz", {{"FILE_ID.DIZ", std::string(30000, 'd')}});
  const std::string zip = dir.Read("good.zip"), tgz = dir.Read("good.tgz");
  static const struct {
    const char* name;
    std::string bytes;
    // Rows that name no outcome are the damaged archives. Bytes of no known format give
    // kUnsupported instead, and that difference is what the first two rows check.
    Outcome outcome = Outcome::kNotReadable;
  } kCases[] = {
      {"empty", "", Outcome::kUnsupported},
      {"plain text", "This is no archive, only text named GAME.ZIP.\r\n", Outcome::kUnsupported},
      {"a zip cut inside its DIZ", zip.substr(0, 1000)},
      {"a tar.gz cut inside its DIZ", tgz.substr(0, tgz.size() / 2)},
      {"a zip with a byte of its DIZ changed",
       [&] {
         // Works on a copy, because the intact zip is scanned again at the end.
         std::string z = zip;
         z[500] ^= 1;  // the CRC no longer holds
         return z;
       }()},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    DizScan s = ScanMemoryForDiz(c.bytes, DizScanLimits{});
    EXPECT_EQ(s.outcome, c.outcome);
    EXPECT_EQ(s.text, "");
  }
  // The control: the same zip undamaged is found, so the failures above come from the damage and
  // not from how the archive was made.
  EXPECT_EQ(ScanMemoryForDiz(zip, DizScanLimits{}).outcome, Outcome::kFound);
}

TEST(DizScanTest, AFileReadWithoutMovingItsOffset) {
  ScratchDir dir;
  MakePythonArchive(dir, "zip", "upload", {{"GAME.EXE", "MZ"}, kDiz});
  int fd = open(dir.Host("upload").c_str(), O_RDONLY);
  // Moves the offset to a place the scan would have no reason to leave it at, so that any shift
  // shows afterwards. If open failed, lseek fails on the bad descriptor and the test stops here.
  ASSERT_GE(lseek(fd, 7, SEEK_SET), 0);
  DizScan s = ScanFileForDiz(fd, DizScanLimits{});
  EXPECT_EQ(s.outcome, Outcome::kFound);
  EXPECT_EQ(s.text, kDiz.data);
  // A scan that used plain reads or seeks on the descriptor would leave another offset than 7. The
  // call also shows that the descriptor is still open after the scan.
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 7);
  close(fd);

  // A descriptor of a directory or a pipe is no archive.
  int dirfd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  // The descriptor is valid, so fstat succeeds and it is the regular-file test that refuses it.
  EXPECT_EQ(ScanFileForDiz(dirfd, DizScanLimits{}).outcome, Outcome::kNotReadable);
  close(dirfd);
}

}  // namespace
}  // namespace tovra
