/*
 * Checks the ARC reader against archives packed by a separate tool, so that reader and packer must
 * agree on the format. Made packs the entries in a scratch directory and hands back the archive's
 * bytes, which go to ScanMemoryForDiz in memory. The tests then cover each packing method, the
 * choice of entry with its limits, and damage made by cutting or altering a good archive.
 */
#include "archive/arc_scan.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scratch_dir.h"
#include "test_archives.h"

namespace tovra {
namespace {

using Outcome = DizScan::Outcome;

/// The bytes of an archive made by arc (`kind` "arc" or "arc-squash").
std::string Made(const std::string& kind, const std::vector<ArchiveEntry>& entries) {
  ScratchDir dir;
  MakeToolArchive(dir, kind, "UPLOAD.ARC", entries);
  std::string bytes = dir.Read("UPLOAD.ARC");
  EXPECT_TRUE(LooksLikeArc(bytes));
  return bytes;
}

TEST(ArcScanTest, EachMethod) {
  // arc picks the method that packs best; each text here makes it pick one
  // (arc keeps its entries sorted by name: FILE_ID.DIZ comes first).
  static const struct {
    const char* kind;
    std::string diz;
    int method;
  } kCases[] = {
      {"arc", "Cool Game v1.0\r\n", 2},         // stored
      {"arc", std::string(400, 'a') + "b", 3},  // packed
      {"arc", UnpackableText(9000), 4},         // squeezed
      {"arc", PackableDiz(), 8},                // crunched
      {"arc-squash", PackableDiz(), 9},         // squashed
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.kind) + ", method " + std::to_string(c.method));
    std::string bytes = Made(c.kind, {{"FILE_ID.DIZ", c.diz}, {"GAME.EXE", "MZ"}});
    // Byte 1 is the first entry's method; without this check a text that arc packed another way
    // would leave the intended decoder untested.
    ASSERT_EQ(bytes[1], c.method);
    DizScan s = ScanMemoryForDiz(bytes, {});
    EXPECT_EQ(s.outcome, Outcome::kFound);
    // Compared inside EXPECT_TRUE so that a failure prints a length, not thousands of characters.
    EXPECT_TRUE(s.text == c.diz) << s.text.size() << " bytes read";
    EXPECT_EQ(s.entry, "FILE_ID.DIZ");
  }
}

TEST(ArcScanTest, WhichEntryAndLimits) {
  EXPECT_EQ(ScanMemoryForDiz(Made("arc", {{"DESC.SDI", "sdi"}}), {}).text, "sdi");
  // DESC.SDI is met first here, so taking the first match would give "sdi".
  EXPECT_EQ(ScanMemoryForDiz(Made("arc", {{"DESC.SDI", "sdi"}, {"FILE_ID.DIZ", "diz"}}), {}).text,
            "diz");
  EXPECT_EQ(ScanMemoryForDiz(Made("arc", {{"README.TXT", "hello"}}), {}).outcome, Outcome::kNone);
  DizScanLimits limits;
  limits.max_entries = 2;
  limits.max_diz_bytes = 50;
  EXPECT_EQ(ScanMemoryForDiz(Made("arc", {{"A.TXT", "a"}, {"DESC.SDI", "d"}}), limits).outcome,
            Outcome::kFound);
  // The third header exceeds max_entries before its name is looked at.
  EXPECT_EQ(
      ScanMemoryForDiz(Made("arc", {{"A.TXT", "a"}, {"B.TXT", "b"}, {"DESC.SDI", "d"}}), limits)
          .outcome,
      Outcome::kTooManyEntries);
  // At 51 bytes against 50 the DIZ is passed over, not treated as damage.
  EXPECT_EQ(ScanMemoryForDiz(Made("arc", {{"FILE_ID.DIZ", std::string(51, 'x')}}), limits).outcome,
            Outcome::kNone);
}

TEST(ArcScanTest, DamagedArchives) {
  const std::string good = Made("arc", {{"FILE_ID.DIZ", PackableDiz()}});
  ASSERT_EQ(ScanMemoryForDiz(good, {}).outcome, Outcome::kFound);
  std::vector<std::pair<std::string, std::string>> cases = {
      {"cut in its data", good.substr(0, good.size() / 2)},
      {"cut in the header", good.substr(0, 10)},
  };
  // One byte changed: in the sizes, the CRC, the data.
  for (size_t at : {size_t{16}, size_t{23}, good.size() / 2, good.size() - 10}) {
    // Offset 16 is the second byte of the packed size, so the flip shifts it by 4096; 23 is the
    // CRC's low byte.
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
