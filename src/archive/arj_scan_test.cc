/*
 * Builds ARJ archives in a scratch folder, reads them back and scans them from memory, so the
 * choice of reader by first bytes is exercised along with the ARJ reader. The cases cover packing
 * methods, the ranking of entries, limits, passwords and damage. All but the damage test go
 * through one helper, which makes a fresh archive for each call.
 */
#include "archive/arj_scan.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scratch_dir.h"
#include "test_archives.h"

namespace tovra {
namespace {

using Outcome = DizScan::Outcome;

// The mark check guards the result: bytes that did not look like ARJ would go to another reader,
// and a case that expects kNone could then pass for the wrong reason.
DizScan Scan(const std::string& kind, const std::vector<ArchiveEntry>& entries,
             const DizScanLimits& limits = {}) {
  ScratchDir dir;
  MakeToolArchive(dir, kind, "UPLOAD.ARJ", entries);
  std::string bytes = dir.Read("UPLOAD.ARJ");
  EXPECT_TRUE(LooksLikeArj(bytes));
  return ScanMemoryForDiz(bytes, limits);
}

// GAME.EXE stands first, so the reader must get past an entry of 3002 unpacked bytes before the
// DIZ.
TEST(ArjScanTest, EachMethod) {
  const std::string diz = PackableDiz();
  for (const char* kind : {"arj", "arj-m0", "arj-m1", "arj-m2", "arj-m3", "arj-m4"}) {
    for (const std::string& text : {std::string("Cool Game v1.0\r\n"), diz}) {
      SCOPED_TRACE(std::string(kind) + ", " + std::to_string(text.size()) + " bytes");
      DizScan s = Scan(kind, {{"GAME.EXE", "MZ" + std::string(3000, 'x')}, {"FILE_ID.DIZ", text}});
      EXPECT_EQ(s.outcome, Outcome::kFound);
      EXPECT_TRUE(s.text == text) << s.text.size() << " bytes read";
      EXPECT_EQ(s.entry, "FILE_ID.DIZ");
    }
  }
}

// In the first case the nested entry ranks {1, 0} and is taken, then {0, 0} beats it, so a scan
// that stopped at the first match would fail.
TEST(ArjScanTest, WhichEntry) {
  static const struct {
    const char* name;
    std::vector<ArchiveEntry> entries;
    Outcome outcome;
    std::string text, entry;
  } kCases[] = {
      {"nested stored first",
       {{"SUB/FILE_ID.DIZ", "nested"}, {"FILE_ID.DIZ", "top"}},
       Outcome::kFound,
       "top",
       "FILE_ID.DIZ"},
      {"only a nested one",
       {{"A/B/file_id.diz", "deep"}},
       Outcome::kFound,
       "deep",
       "A/B/file_id.diz"},
      {"desc.sdi alone", {{"DESC.SDI", "sdi"}}, Outcome::kFound, "sdi", "DESC.SDI"},
      {"file_id.diz before desc.sdi",
       {{"DESC.SDI", "sdi"}, {"FILE_ID.DIZ", "diz"}},
       Outcome::kFound,
       "diz",
       "FILE_ID.DIZ"},
      {"no DIZ", {{"README.TXT", "hello"}}, Outcome::kNone, "", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    DizScan s = Scan("arj", c.entries);
    EXPECT_EQ(s.outcome, c.outcome);
    EXPECT_EQ(s.text, c.text);
    EXPECT_EQ(s.entry, c.entry);
  }
}

TEST(ArjScanTest, LimitsAndPasswords) {
  DizScanLimits limits;
  limits.max_entries = 2;
  limits.max_diz_bytes = 50;
  EXPECT_EQ(Scan("arj", {{"A.TXT", "a"}, {"FILE_ID.DIZ", "diz"}}, limits).outcome, Outcome::kFound);
  // With max_entries at 2 the DIZ is the third entry, so the count ends the scan before it is
  // reached.
  EXPECT_EQ(Scan("arj", {{"A.TXT", "a"}, {"B.TXT", "b"}, {"FILE_ID.DIZ", "diz"}}, limits).outcome,
            Outcome::kTooManyEntries);
  // One byte over the limit makes the entry no DIZ, not an error; exactly 50 bytes still fit.
  EXPECT_EQ(Scan("arj-m1", {{"FILE_ID.DIZ", std::string(51, 'x')}}, limits).outcome,
            Outcome::kNone);
  EXPECT_EQ(Scan("arj-m1", {{"FILE_ID.DIZ", std::string(50, 'x')}}, limits).text,
            std::string(50, 'x'));
  // A garbled (password) entry is no DIZ.
  EXPECT_EQ(Scan("arj-gSECRET", {{"FILE_ID.DIZ", "secret"}}).outcome, Outcome::kNone);
}

TEST(ArjScanTest, DamagedArchives) {
  ScratchDir dir;
  MakeToolArchive(dir, "arj-m1", "GOOD.ARJ", {{"FILE_ID.DIZ", PackableDiz()}});
  const std::string good = dir.Read("GOOD.ARJ");
  ASSERT_EQ(ScanMemoryForDiz(good, {}).outcome, Outcome::kFound);
  std::vector<std::pair<std::string, std::string>> cases = {
      {"cut in its data", good.substr(0, good.size() / 2)},
      {"cut in the main header", good.substr(0, 20)},
      {"only the mark", good.substr(0, 2)},
  };
  // One byte changed: in the main header, the entry's header, its data.
  for (size_t at : {size_t{10}, good.find("FILE_ID") - 20, good.size() / 2, good.size() - 10}) {
    // Flipping one bit with XOR makes sure that the byte differs from the good one, whatever its
    // value was.
    std::string bad = good;
    bad[at] = static_cast<char>(bad[at] ^ 0x10);
    cases.push_back({"a byte changed at " + std::to_string(at), bad});
  }
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    DizScan s = ScanMemoryForDiz(bytes, {});
    EXPECT_EQ(s.outcome, Outcome::kNotReadable);
    EXPECT_EQ(s.text, "");
  }
}

}  // namespace
}  // namespace tovra
