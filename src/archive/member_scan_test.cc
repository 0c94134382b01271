#include "archive/member_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "scratch_dir.h"
#include "test_archives.h"
#include "textutil/crc32.h"

namespace tovra {
namespace {

using Outcome = MemberScan::Outcome;

// Three files, one of them packing well, one badly, one empty.
const std::vector<ArchiveEntry> kFiles = {
    {"GAME.EXE", "MZ" + UnpackableText(5000)},
    {"README.TXT", PackableDiz()},
    {"EMPTY.TXT", ""},
};

std::vector<MemberSum> Sums(const std::vector<ArchiveEntry>& entries) {
  std::vector<MemberSum> out;
  for (const ArchiveEntry& e : entries) {
    if (e.type != ArchiveEntry::kFile) continue;
    std::string data = e.data + std::string(e.zeros, '\0');
    out.push_back({data.size(), Crc32(data)});
  }
  std::sort(out.begin(), out.end());
  return out;
}

MemberScan ScanOf(const std::string& kind, const std::vector<ArchiveEntry>& entries,
                  const DizScanLimits& limits = {}) {
  ScratchDir dir;
  if (kind.starts_with("zip") && kind != "zip-encrypted") {
    MakePythonArchive(dir, kind, "upload", entries);
  } else if (kind.starts_with("tar")) {
    MakePythonArchive(dir, kind, "upload", entries);
  } else {
    MakeToolArchive(dir, kind, "upload", entries);
  }
  return ScanMemoryForMembers(dir.Read("upload"), limits);
}

TEST(MemberScanTest, TheSameFilesInEveryFormatAreTheSameSizesAndCrcs) {
  for (const char* kind : {"zip", "zip-stored", "tar", "tar.gz", "tar.bz2", "tar.xz", "7z", "lzh",
                           "cab", "arj", "arj-m0", "arj-m4", "arc", "arc-squash"}) {
    SCOPED_TRACE(kind);
    MemberScan scan = ScanOf(kind, kFiles);
    ASSERT_EQ(scan.outcome, Outcome::kRead);
    std::vector<MemberSum> got = scan.members;
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, Sums(kFiles));
  }
}

TEST(MemberScanTest, FoldersAndLinksAreNoFiles) {
  const std::vector<ArchiveEntry> entries = {
      {"SUB", "", ArchiveEntry::kDir},
      {"SUB/A.TXT", UnpackableText(300)},
      {"LINK", "SUB/A.TXT", ArchiveEntry::kSymlink},
  };
  for (const char* kind : {"zip", "tar"}) {
    SCOPED_TRACE(kind);
    MemberScan scan = ScanOf(kind, entries);
    ASSERT_EQ(scan.outcome, Outcome::kRead);
    EXPECT_EQ(scan.members, Sums({entries[1]}));
  }
}

TEST(MemberScanTest, FilesThatCannotBeReadLeaveTheArchiveToItsBytes) {
  EXPECT_EQ(ScanOf("zip-encrypted", kFiles).outcome, Outcome::kNotReadable);
  EXPECT_EQ(ScanOf("7z-encrypted", kFiles).outcome, Outcome::kNotReadable);
  EXPECT_EQ(ScanOf("arj-gSECRET", kFiles).outcome, Outcome::kNotReadable);
  EXPECT_EQ(ScanMemoryForMembers("just some text, not an archive", {}).outcome,
            Outcome::kUnsupported);
  // A zip whose data is damaged: its CRC no longer holds.
  ScratchDir dir;
  MakePythonArchive(dir, "zip-stored", "upload", {{"A.TXT", UnpackableText(4000)}});
  std::string bytes = dir.Read("upload");
  bytes[2000] ^= 1;
  EXPECT_EQ(ScanMemoryForMembers(bytes, {}).outcome, Outcome::kNotReadable);
  for (const char* kind : {"arj", "arc"}) {
    SCOPED_TRACE(kind);
    ScratchDir d;
    MakeToolArchive(d, kind, "upload", {{"A.TXT", UnpackableText(4000)}});
    std::string b = d.Read("upload");
    b[b.size() / 2] ^= 1;
    EXPECT_EQ(ScanMemoryForMembers(b, {}).outcome, Outcome::kNotReadable);
  }
}

TEST(MemberScanTest, MoreEntriesThanTheLimit) {
  DizScanLimits limits;
  limits.max_entries = 2;
  EXPECT_EQ(ScanOf("zip", kFiles, limits).outcome, Outcome::kTooManyEntries);
  EXPECT_EQ(ScanOf("arj", kFiles, limits).outcome, Outcome::kTooManyEntries);
  EXPECT_EQ(ScanOf("arc", kFiles, limits).outcome, Outcome::kTooManyEntries);
}

}  // namespace
}  // namespace tovra
