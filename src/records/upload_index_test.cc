/*
 * Writes real index files into a scratch directory, opens them again with UploadIndex and checks
 * what look-ups, additions and header writes give back. Entries come from Entry and reach the disk
 * through WriteIndex, so a test can work out a key again from a name alone. The damage tests
 * change bytes of the file between two opens, so they depend on its layout: two header pages
 * first, then the bucket pages.
 */
#include "records/upload_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fault_dos.h"
#include "scratch_dir.h"

namespace tovra {
namespace {

constexpr FileId kDir{7, 42};

Digest KeyOf(const std::string& text) { return Sha256Of(text); }

// The key is the hash of the name, not of any file's bytes, so different names give different
// keys. The suffix gives the kFiles entry of a name another key than its kBytes entry. The stamp
// follows from the length of the name: for "F7.ZIP", 6 bytes, the second field is 1006 and the
// third 60. Names of one length therefore share a stamp, and only the name tells such entries
// apart.
IndexEntry Entry(const std::string& name, IndexEntry::Kind kind = IndexEntry::Kind::kBytes) {
  IndexEntry e;
  e.key = KeyOf(name + (kind == IndexEntry::Kind::kFiles ? "/files" : ""));
  e.kind = kind;
  e.name = name;
  e.stamp = {7, 1000 + name.size(), static_cast<int64_t>(name.size() * 10), 123456789, 987654321};
  return e;
}

// The sequence, bucket count and entry count stay at their defaults: WriteNew is expected to work
// out the counts from the entries it is given.
IndexHeader Header(int64_t complete_at = 5555) {
  IndexHeader h;
  h.directory = kDir;
  h.complete_at = complete_at;
  return h;
}

void WriteIndex(Dos& dos, const std::vector<IndexEntry>& entries, IndexHeader h = Header()) {
  IndexEntries all;
  std::vector<uint32_t> which;
  for (const IndexEntry& e : entries) {
    // The size before Add is the position the entry is about to take, so the list becomes 0, 1, 2
    // and so on; taken after Add, it would point one past each entry.
    which.push_back(static_cast<uint32_t>(all.size()));
    all.Add(e);
  }
  UploadIndex::WriteNew(dos, "TOVRA.IDX", h, all, which);
}

std::vector<std::string> Names(const std::vector<IndexEntry>& entries) {
  std::vector<std::string> out;
  for (const IndexEntry& e : entries) out.push_back(e.name);
  return out;
}

TEST(UploadIndexTest, PathsLieBesideTheDataFile) {
  EXPECT_EQ(UploadIndex::PathFor("C:\\UL\\ULDIR.DAT"), "C:\\UL\\TOVRA.IDX");
  EXPECT_EQ(UploadIndex::NewPathFor("C:\\UL\\ULDIR.DAT"), "C:\\UL\\TOVRA.IDN");
  EXPECT_EQ(UploadIndex::PathFor("ULDIR.DAT"), "TOVRA.IDX");
}

TEST(UploadIndexTest, EveryEntryIsFoundUnderItsKeyAndKindAndNoOther) {
  ScratchDir dir;
  auto dos = dir.MakeDos();
  std::vector<IndexEntry> entries;
  // Far more entries than one page holds, so that the index must spread them over several buckets.
  for (int i = 0; i < 3000; ++i) entries.push_back(Entry("F" + std::to_string(i) + ".ZIP"));
  entries.push_back(Entry("F7.ZIP", IndexEntry::Kind::kFiles));
  // 255 bytes is the longest name an entry may have.
  entries.push_back(Entry(std::string(255, 'L')));
  WriteIndex(*dos, entries);

  UploadIndex index = UploadIndex::Open(*dos, "TOVRA.IDX", kDir);
  ASSERT_EQ(index.state(), UploadIndex::State::kReadable);
  EXPECT_EQ(index.header().complete_at, 5555);
  EXPECT_EQ(index.header().entries, entries.size());
  EXPECT_GT(index.header().buckets, 1u);
  for (const IndexEntry& e : entries) {
    UploadIndex::Found found = index.Find(e.key, e.kind);
    ASSERT_EQ(found.entries.size(), 1u) << e.name;
    EXPECT_EQ(found.entries[0].name, e.name);
    EXPECT_EQ(found.entries[0].stamp, e.stamp);
    EXPECT_FALSE(found.damaged);
  }
  // This key is in the index, but as kBytes: the kFiles entry of the same name lies under another
  // key. A look-up that compared keys and ignored the kind would find one here.
  EXPECT_TRUE(index.Find(KeyOf("F7.ZIP"), IndexEntry::Kind::kFiles).entries.empty());
  EXPECT_TRUE(index.Find(KeyOf("NONE"), IndexEntry::Kind::kBytes).entries.empty());
}

TEST(UploadIndexTest, ALookUpReadsOnePageOfAnIndexOfAnySize) {
  ScratchDir dir;
  auto real = dir.MakeDos();
  std::vector<IndexEntry> entries;
  for (int i = 0; i < 20000; ++i) entries.push_back(Entry("N" + std::to_string(i)));
  WriteIndex(*real, entries);
  FaultDos dos(*real);
  UploadIndex index = UploadIndex::Open(dos, "TOVRA.IDX", kDir);
  for (int i = 0; i < 20000; i += 997) {
    // Clearing the log in each round leaves out the reads of Open and of earlier look-ups, so the
    // count is that of one Find. The step of 997 gives 21 look-ups spread over the index, from
    // entry 0 to entry 19940.
    dos.ClearLog();
    EXPECT_EQ(index.Find(entries[i].key, IndexEntry::Kind::kBytes).entries.size(), 1u);
    int reads = 0;
    for (const DosCall& call : dos.log()) reads += call.op == DosOp::kRead;
    EXPECT_EQ(reads, 1);
  }
}

TEST(UploadIndexTest, EntriesAddedAreFoundAndAFullBucketGoesOnInAnotherPage) {
  ScratchDir dir;
  auto dos = dir.MakeDos();
  WriteIndex(*dos, {Entry("A.ZIP")});
  // Keys that all fall in one bucket, more than a page holds.
  std::vector<IndexEntry> crowd;
  for (int i = 0; crowd.size() < 120; ++i) {
    IndexEntry e = Entry("C" + std::to_string(i));
    // The bucket is taken from the first four bytes of the key, so zeros there mean bucket 0
    // however many buckets there are. The other 28 bytes still differ, so each key finds only its
    // own entry. The 120 keys take 3840 bytes and their names 370 more, which is already over the
    // 4096 of a page.
    e.key.bytes[0] = e.key.bytes[1] = e.key.bytes[2] = e.key.bytes[3] = 0;
    crowd.push_back(e);
  }
  {
    UploadIndex index = UploadIndex::Open(*dos, "TOVRA.IDX", kDir, OpenMode::kReadWrite);
    UploadIndex::Added added = index.Add(crowd);
    EXPECT_FALSE(added.damaged);
    EXPECT_TRUE(added.crowded);
    // Add has synced the entries by now; the header that counts them is written after them, so
    // that it never counts entries that are not on the disk.
    index.WriteHeader(index.header());
  }
  UploadIndex index = UploadIndex::Open(*dos, "TOVRA.IDX", kDir);
  // The 120 added and the A.ZIP that was there before.
  EXPECT_EQ(index.header().entries, 121u);
  for (const IndexEntry& e : crowd) {
    EXPECT_EQ(Names(index.Find(e.key, e.kind).entries), std::vector<std::string>{e.name});
  }
  EXPECT_EQ(Names(index.Find(Entry("A.ZIP").key, IndexEntry::Kind::kBytes).entries),
            std::vector<std::string>{"A.ZIP"});
  IndexEntries all;
  // False means that no page failed its check; the count below shows that the overflow pages are
  // read too.
  EXPECT_FALSE(index.ReadAll(all));
  EXPECT_EQ(all.size(), 121u);
}

// A new index has sequence 1 in the second header page, so the next write, sequence 2, goes to the
// first page. Spoiling that one must bring back the older header with 5555, not make the index
// unreadable.
TEST(UploadIndexTest, TheHeaderIsWrittenToItsCopiesInTurnAndATornOneLeavesTheOther) {
  ScratchDir dir;
  auto dos = dir.MakeDos();
  WriteIndex(*dos, {Entry("A.ZIP")});
  {
    UploadIndex index = UploadIndex::Open(*dos, "TOVRA.IDX", kDir, OpenMode::kReadWrite);
    IndexHeader h = index.header();
    h.complete_at = 6666;
    index.WriteHeader(h);
  }
  EXPECT_EQ(UploadIndex::Open(*dos, "TOVRA.IDX", kDir).header().complete_at, 6666);
  // The copy written last torn: the one before it holds.
  std::string bytes = dir.Read("TOVRA.IDX");
  bytes[UploadIndex::kPageSize * 0 + 40] ^= 1;  // sequence 2 went to the first copy
  dir.Write("TOVRA.IDX", bytes);
  UploadIndex index = UploadIndex::Open(*dos, "TOVRA.IDX", kDir);
  EXPECT_EQ(index.state(), UploadIndex::State::kReadable);
  EXPECT_EQ(index.header().complete_at, 5555);
}

TEST(UploadIndexTest, AnIndexMissingDamagedOrOfAnotherDirectoryIsSaidSo) {
  ScratchDir dir;
  auto dos = dir.MakeDos();
  EXPECT_EQ(UploadIndex::Open(*dos, "TOVRA.IDX", kDir).state(), UploadIndex::State::kMissing);
  WriteIndex(*dos, {Entry("A.ZIP")});
  const std::string good = dir.Read("TOVRA.IDX");
  // The file is whole and only the second number of the directory differs, 43 for 42: that makes
  // it foreign, not damaged.
  EXPECT_EQ(UploadIndex::Open(*dos, "TOVRA.IDX", FileId{7, 43}).state(),
            UploadIndex::State::kForeign);
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string header_hit = good;
  // The second page holds the only good header of an index just written, so one flipped bit there
  // leaves no copy to fall back on.
  header_hit[UploadIndex::kPageSize + 20] ^= 0x10;
  const Case cases[] = {
      {"empty", ""},
      {"the header's check fails", header_hit},
      {"cut short of its buckets", good.substr(0, 2 * UploadIndex::kPageSize)},
      {"another file", std::string(3 * UploadIndex::kPageSize, 'x')},
  };
  for (const Case& c : cases) {
    dir.Write("TOVRA.IDX", c.bytes);
    UploadIndex index = UploadIndex::Open(*dos, "TOVRA.IDX", kDir);
    EXPECT_EQ(index.state(), UploadIndex::State::kDamaged) << c.what;
    EXPECT_TRUE(index.Find(Entry("A.ZIP").key, IndexEntry::Kind::kBytes).entries.empty());
  }
}

TEST(UploadIndexTest, APageThatFailsItsCheckIsNeverBelieved) {
  ScratchDir dir;
  auto dos = dir.MakeDos();
  std::vector<IndexEntry> entries;
  for (int i = 0; i < 200; ++i) entries.push_back(Entry("P" + std::to_string(i)));
  WriteIndex(*dos, entries);
  const uint32_t buckets = UploadIndex::Open(*dos, "TOVRA.IDX", kDir).header().buckets;
  const IndexEntry& hit = entries[17];
  // The same sum as the index's own choice of bucket: the first four key bytes, lowest first,
  // masked by the bucket count less one, which works because the count is a power of two. Bytes 5,
  // 1, 0, 0 give 261; with 8 buckets that is bucket 5, which lies in page 7, after the two header
  // pages, at offset 28672. If the layout changes, this must change with it.
  uint32_t bucket = 0;
  for (int i = 0; i < 4; ++i) bucket |= uint32_t{hit.key.bytes[i]} << (8 * i);
  bucket &= buckets - 1;
  std::string bytes = dir.Read("TOVRA.IDX");
  bytes[(2 + bucket) * UploadIndex::kPageSize + 100] ^= 1;  // one bit of an entry
  dir.Write("TOVRA.IDX", bytes);

  UploadIndex index = UploadIndex::Open(*dos, "TOVRA.IDX", kDir, OpenMode::kReadWrite);
  UploadIndex::Found found = index.Find(hit.key, hit.kind);
  EXPECT_TRUE(found.damaged);
  EXPECT_TRUE(found.entries.empty());
  IndexEntries all;
  EXPECT_TRUE(index.ReadAll(all));
  EXPECT_GT(all.size(), 0u);
  // The check covers a whole page, so one wrong bit loses the other entries of that bucket as
  // well, while those in other buckets are still read.
  EXPECT_LT(all.size(), entries.size());
  // Added to, the page is begun anew, without what it held.
  EXPECT_TRUE(index.Add({hit}).damaged);
  EXPECT_EQ(Names(index.Find(hit.key, hit.kind).entries), std::vector<std::string>{hit.name});
}

}  // namespace
}  // namespace tovra
