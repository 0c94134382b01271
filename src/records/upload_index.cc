#include "records/upload_index.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "dos/dos_path.h"
#include "textutil/crc32.h"

namespace tovra {
namespace {

constexpr std::string_view kMagic = "TOVRAIDX";
constexpr uint16_t kVersion = 1;
constexpr size_t kHeaderBytes = 68;
constexpr uint32_t kHeaderPages = 2;  // the header's two copies, a page each
// A page: its CRC-32 (of the rest), the count of its entries, the bytes
// they take, the next page of its bucket (0: none) and its bucket.
constexpr size_t kPageHead = 16;
constexpr size_t kPageRoom = UploadIndex::kPageSize - kPageHead;
// An entry: its key, kind and name's length, the name, then the size,
// device, inode, modification and change times.
constexpr size_t kEntryFixed = 32 + 1 + 1 + 5 * 8;
constexpr size_t kMaxName = 255;
constexpr uint32_t kMostBuckets = uint32_t{1} << 24;
// A bucket of this many pages wants the index written anew, with more.
constexpr int kCrowded = 3;
// A chain longer than this is none that this program writes.
constexpr int kLongestChain = 4096;
// How often a page that fails its check is read again before it is taken
// for damaged: another node may be writing it that moment.
constexpr int kReadTries = 3;

void Put(std::string& out, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

uint64_t Get(std::string_view in, size_t at, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v |= uint64_t{static_cast<uint8_t>(in[at + i])} << (8 * i);
  return v;
}

void Set(std::string& out, size_t at, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::string EncodeEntry(const IndexEntry& e) {
  std::string out;
  std::string_view name = std::string_view(e.name).substr(0, kMaxName);
  out.reserve(kEntryFixed + name.size());
  out.append(reinterpret_cast<const char*>(e.key.bytes.data()), e.key.bytes.size());
  out.push_back(static_cast<char>(e.kind));
  out.push_back(static_cast<char>(name.size()));
  out.append(name);
  Put(out, static_cast<uint64_t>(e.stamp.size), 8);
  Put(out, e.stamp.device, 8);
  Put(out, e.stamp.inode, 8);
  Put(out, static_cast<uint64_t>(e.stamp.modified_ns), 8);
  Put(out, static_cast<uint64_t>(e.stamp.changed_ns), 8);
  return out;
}

// The length of the entry that begins `bytes`; 0 when it is none.
size_t EntryLength(std::string_view bytes) {
  if (bytes.size() < kEntryFixed) return 0;
  const uint8_t kind = static_cast<uint8_t>(bytes[32]);
  const size_t name = static_cast<uint8_t>(bytes[33]);
  if ((kind != 1 && kind != 2) || name == 0 || bytes.size() < kEntryFixed + name) return 0;
  return kEntryFixed + name;
}

IndexEntry DecodeEntry(std::string_view b) {
  IndexEntry e;
  std::memcpy(e.key.bytes.data(), b.data(), e.key.bytes.size());
  e.kind = static_cast<IndexEntry::Kind>(b[32]);
  const size_t n = static_cast<uint8_t>(b[33]);
  e.name = std::string(b.substr(34, n));
  const size_t at = 34 + n;
  e.stamp.size = static_cast<int64_t>(Get(b, at, 8));
  e.stamp.device = Get(b, at + 8, 8);
  e.stamp.inode = Get(b, at + 16, 8);
  e.stamp.modified_ns = static_cast<int64_t>(Get(b, at + 24, 8));
  e.stamp.changed_ns = static_cast<int64_t>(Get(b, at + 32, 8));
  return e;
}

std::string EncodeHeader(const IndexHeader& h) {
  std::string out(kMagic);
  Put(out, kVersion, 2);
  Put(out, UploadIndex::kPageSize, 2);
  Put(out, 0, 4);
  Put(out, h.sequence, 8);
  Put(out, h.directory.device, 8);
  Put(out, h.directory.inode, 8);
  Put(out, static_cast<uint64_t>(h.complete_at), 8);
  Put(out, h.buckets, 4);
  Put(out, h.unindexed, 4);
  Put(out, h.entries, 8);
  Put(out, Crc32(out), 4);
  return out;
}

std::optional<IndexHeader> DecodeHeader(std::string_view b) {
  if (b.size() < kHeaderBytes || b.substr(0, 8) != kMagic || Get(b, 8, 2) != kVersion ||
      Get(b, 10, 2) != UploadIndex::kPageSize ||
      Get(b, 64, 4) != Crc32(b.substr(0, kHeaderBytes - 4))) {
    return std::nullopt;
  }
  IndexHeader h;
  h.sequence = Get(b, 16, 8);
  h.directory.device = Get(b, 24, 8);
  h.directory.inode = Get(b, 32, 8);
  h.complete_at = static_cast<int64_t>(Get(b, 40, 8));
  h.buckets = static_cast<uint32_t>(Get(b, 48, 4));
  h.unindexed = static_cast<uint32_t>(Get(b, 52, 4));
  h.entries = Get(b, 56, 8);
  if (h.buckets == 0 || h.buckets > kMostBuckets || (h.buckets & (h.buckets - 1)) != 0) {
    return std::nullopt;
  }
  return h;
}

// A page of `bucket` holding `entries` (their encoded bytes, `count` of
// them), followed by page `next`.
std::string MakePage(uint32_t bucket, uint32_t next, std::string_view entries, size_t count) {
  std::string page(UploadIndex::kPageSize, '\0');
  Set(page, 4, count, 2);
  Set(page, 6, entries.size(), 2);
  Set(page, 8, next, 4);
  Set(page, 12, bucket, 4);
  std::memcpy(page.data() + kPageHead, entries.data(), entries.size());
  Set(page, 0, Crc32(std::string_view(page).substr(4)), 4);
  return page;
}

struct Page {
  uint32_t bucket = 0;
  uint32_t next = 0;
  size_t count = 0;
  std::string_view entries;  // their bytes, one after another
};

// What page `bytes` holds, when its check holds and it is whole.
std::optional<Page> ParsePage(std::string_view bytes) {
  if (bytes.size() != UploadIndex::kPageSize || Get(bytes, 0, 4) != Crc32(bytes.substr(4))) {
    return std::nullopt;
  }
  Page p;
  p.count = Get(bytes, 4, 2);
  const size_t used = Get(bytes, 6, 2);
  p.next = static_cast<uint32_t>(Get(bytes, 8, 4));
  p.bucket = static_cast<uint32_t>(Get(bytes, 12, 4));
  if (used > kPageRoom) return std::nullopt;
  p.entries = bytes.substr(kPageHead, used);
  size_t at = 0;
  for (size_t i = 0; i < p.count; ++i) {
    const size_t n = EntryLength(p.entries.substr(at));
    if (n == 0) return std::nullopt;
    at += n;
  }
  if (at != used) return std::nullopt;
  return p;
}

// Calls `fn` with the bytes of each entry of `page`.
template <typename Fn>
void ForEachEntry(const Page& page, Fn fn) {
  size_t at = 0;
  for (size_t i = 0; i < page.count; ++i) {
    const size_t n = EntryLength(page.entries.substr(at));
    fn(page.entries.substr(at, n));
    at += n;
  }
}

uint32_t BucketOfKey(const Digest& key, uint32_t buckets) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t{key.bytes[static_cast<size_t>(i)]} << (8 * i);
  return v & (buckets - 1);
}

}  // namespace

void IndexEntries::Add(const IndexEntry& entry) {
  at_.push_back(static_cast<uint32_t>(bytes_.size()));
  bytes_ += EncodeEntry(entry);
}

void IndexEntries::Reserve(size_t entries, size_t name_bytes) {
  bytes_.reserve(bytes_.size() + entries * kEntryFixed + name_bytes);
  at_.reserve(at_.size() + entries);
}

size_t IndexEntries::EntryBytes(size_t name_bytes) {
  return kEntryFixed + std::min(name_bytes, kMaxName);
}

bool IndexEntries::AddEncoded(std::string_view bytes) {
  if (EntryLength(bytes) != bytes.size()) return false;
  at_.push_back(static_cast<uint32_t>(bytes_.size()));
  bytes_.append(bytes);
  return true;
}

std::string_view IndexEntries::Encoded(size_t i) const {
  std::string_view rest = std::string_view(bytes_).substr(at_[i]);
  return rest.substr(0, EntryLength(rest));
}

IndexEntry IndexEntries::Get(size_t i) const { return DecodeEntry(Encoded(i)); }

std::string_view IndexEntries::NameOf(size_t i) const {
  std::string_view b = std::string_view(bytes_).substr(at_[i]);
  return b.substr(34, static_cast<uint8_t>(b[33]));
}

FileStamp IndexEntries::StampOf(size_t i) const { return DecodeEntry(Encoded(i)).stamp; }

IndexEntry::Kind IndexEntries::KindOf(size_t i) const {
  return static_cast<IndexEntry::Kind>(bytes_[at_[i] + 32]);
}

std::string UploadIndex::PathFor(std::string_view uploads_path) {
  return std::string(SplitDosPath(uploads_path).dir) + std::string(kName);
}

std::string UploadIndex::NewPathFor(std::string_view uploads_path) {
  return std::string(SplitDosPath(uploads_path).dir) + std::string(kNewName);
}

UploadIndex UploadIndex::Open(Dos& dos, const std::string& path, const FileId& directory,
                              OpenMode mode) {
  if (!dos.FileExists(path)) return UploadIndex(dos, -1);
  const std::optional<EntryInfo> info = dos.LookAt(path);
  if (!info || !info->regular || !info->readable) {
    UploadIndex unusable(dos, -1);
    unusable.state_ = State::kDamaged;
    return unusable;
  }
  const bool writable = mode == OpenMode::kReadWrite && info->writable;
  UploadIndex index(dos, dos.Open(path, writable ? OpenMode::kReadWrite : OpenMode::kRead));
  index.writable_ = writable;
  index.state_ = State::kDamaged;
  std::optional<IndexHeader> best;
  std::string page;
  for (uint32_t slot = 0; slot < kHeaderPages; ++slot) {
    if (!index.ReadPage(slot, page)) continue;
    std::optional<IndexHeader> h = DecodeHeader(page);
    if (h && (!best || h->sequence > best->sequence)) best = h;
  }
  if (!best) return index;
  const int64_t pages = dos.Size(index.file_) / static_cast<int64_t>(kPageSize);
  if (pages < int64_t{kHeaderPages} + best->buckets) return index;
  index.header_ = *best;
  index.state_ = best->directory == directory ? State::kReadable : State::kForeign;
  return index;
}

UploadIndex::UploadIndex(UploadIndex&& other) noexcept
    : dos_(other.dos_),
      file_(other.file_),
      writable_(other.writable_),
      state_(other.state_),
      header_(other.header_) {
  other.file_ = -1;
}

UploadIndex::~UploadIndex() {
  if (file_ < 0) return;
  try {
    dos_.Close(file_);
  } catch (const Stop&) {
    // See the header: nothing that counts is lost at this close.
  }
}

void UploadIndex::Close() {
  if (file_ < 0) return;
  const FileHandle f = std::exchange(file_, -1);
  dos_.Close(f);
}

bool UploadIndex::ReadPage(uint32_t n, std::string& page) {
  page.resize(kPageSize);
  dos_.Seek(file_, static_cast<int64_t>(n) * static_cast<int64_t>(kPageSize));
  return dos_.ReadFully(file_, page.data(), kPageSize) == kPageSize;
}

void UploadIndex::WritePage(uint32_t n, std::string& page) {
  dos_.Seek(file_, static_cast<int64_t>(n) * static_cast<int64_t>(kPageSize));
  dos_.Write(file_, page.data(), page.size());
}

std::optional<std::string> UploadIndex::ReadBucketPage(uint32_t n, uint32_t bucket) {
  std::string page;
  for (int tries = 0; tries < kReadTries; ++tries) {
    if (!ReadPage(n, page)) return std::nullopt;
    std::optional<Page> p = ParsePage(page);
    if (p && p->bucket == bucket) return page;
  }
  return std::nullopt;
}

uint32_t UploadIndex::BucketOf(const Digest& key) const {
  return BucketOfKey(key, header_.buckets);
}

UploadIndex::Found UploadIndex::Find(const Digest& key, IndexEntry::Kind kind) {
  Found found;
  if (state_ != State::kReadable) return found;
  const uint32_t bucket = BucketOf(key);
  uint32_t n = kHeaderPages + bucket;
  for (int chain = 0; n != 0 && chain < kLongestChain; ++chain) {
    std::optional<std::string> bytes = ReadBucketPage(n, bucket);
    if (!bytes) {
      found.damaged = true;
      break;
    }
    Page page = *ParsePage(*bytes);
    ForEachEntry(page, [&](std::string_view e) {
      if (static_cast<uint8_t>(e[32]) == static_cast<uint8_t>(kind) &&
          std::memcmp(e.data(), key.bytes.data(), key.bytes.size()) == 0) {
        found.entries.push_back(DecodeEntry(e));
      }
    });
    n = page.next;
  }
  return found;
}

UploadIndex::Added UploadIndex::Add(const std::vector<IndexEntry>& entries) {
  Added added;
  if (state_ != State::kReadable || !writable_ || entries.empty()) return added;
  for (const IndexEntry& entry : entries) {
    const std::string encoded = EncodeEntry(entry);
    const uint32_t bucket = BucketOf(entry.key);
    uint32_t n = kHeaderPages + bucket;
    for (int chain = 1;; ++chain) {
      std::optional<std::string> bytes = ReadBucketPage(n, bucket);
      std::string page;
      if (bytes) {
        page = std::move(*bytes);
      } else {
        // What it held (and what followed it) is lost; it is begun anew.
        added.damaged = true;
        page = MakePage(bucket, 0, "", 0);
      }
      Page p = *ParsePage(page);
      if (p.entries.size() + encoded.size() <= kPageRoom) {
        std::string held(p.entries);
        page = MakePage(bucket, p.next, held + encoded, p.count + 1);
        WritePage(n, page);
        if (chain >= kCrowded) added.crowded = true;
        break;
      }
      if (p.next != 0 && chain < kLongestChain) {
        n = p.next;
        continue;
      }
      // A page of its own at the end of the file, then the link to it.
      const int64_t size = dos_.Size(file_);
      const auto fresh = static_cast<uint32_t>((size + static_cast<int64_t>(kPageSize) - 1) /
                                               static_cast<int64_t>(kPageSize));
      std::string next = MakePage(bucket, 0, encoded, 1);
      WritePage(fresh, next);
      std::string held(p.entries);
      page = MakePage(bucket, fresh, held, p.count);
      WritePage(n, page);
      if (chain + 1 >= kCrowded) added.crowded = true;
      break;
    }
  }
  header_.entries += entries.size();
  dos_.Sync(file_);
  return added;
}

void UploadIndex::WriteHeader(IndexHeader header) {
  if (!writable_) return;
  header.sequence = header_.sequence + 1;
  std::string bytes = EncodeHeader(header);
  dos_.Seek(file_,
            static_cast<int64_t>(header.sequence % kHeaderPages) * static_cast<int64_t>(kPageSize));
  dos_.Write(file_, bytes.data(), bytes.size());
  header_ = header;
}

bool UploadIndex::ReadAll(IndexEntries& into) {
  if (state_ != State::kReadable) return false;
  // Room for what the header counts, with names of a DOS name's length.
  into.Reserve(header_.entries, header_.entries * 12);
  bool damaged = false;
  const int64_t pages = dos_.Size(file_) / static_cast<int64_t>(kPageSize);
  // The whole file in order, a run of pages at a time; a page is known by
  // what it says it is, and believed only when its check holds.
  constexpr uint32_t kRun = 64;
  std::string run;
  for (int64_t first = kHeaderPages; first < pages; first += kRun) {
    const auto n = static_cast<size_t>(std::min<int64_t>(kRun, pages - first));
    run.resize(n * kPageSize);
    dos_.Seek(file_, first * static_cast<int64_t>(kPageSize));
    run.resize(dos_.ReadFully(file_, run.data(), run.size()));
    for (size_t i = 0; i < n; ++i) {
      std::optional<Page> p;
      if (run.size() >= (i + 1) * kPageSize) {
        p = ParsePage(std::string_view(run).substr(i * kPageSize, kPageSize));
      }
      if (!p || p->bucket >= header_.buckets) {
        damaged = true;
        continue;
      }
      ForEachEntry(*p, [&](std::string_view e) { into.AddEncoded(e); });
    }
  }
  return damaged;
}

void UploadIndex::WriteNew(Dos& dos, const std::string& path, const IndexHeader& header,
                           const IndexEntries& entries, const std::vector<uint32_t>& which) {
  size_t bytes = 0;
  for (uint32_t i : which) bytes += entries.Encoded(i).size();
  // Buckets at most three fifths full on the whole: a look-up reads one
  // page (a bucket over a page full is rare: the keys are hashes).
  uint32_t buckets = 1;
  while (buckets < kMostBuckets && static_cast<size_t>(buckets) * kPageRoom * 3 / 5 < bytes) {
    buckets *= 2;
  }
  std::vector<std::pair<uint32_t, uint32_t>> placed;  // bucket, entry
  placed.reserve(which.size());
  for (uint32_t i : which) {
    Digest key;
    std::memcpy(key.bytes.data(), entries.Encoded(i).data(), key.bytes.size());
    placed.emplace_back(BucketOfKey(key, buckets), i);
  }
  std::stable_sort(placed.begin(), placed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });

  IndexHeader h = header;
  h.sequence = 1;
  h.buckets = buckets;
  h.entries = which.size();
  if (dos.FileExists(path)) dos.Erase(path);
  FileHandle f = dos.Create(path);
  // Each copy of the header in the page of its sequence's parity: this
  // first one in the second page, the next in the first.
  std::string head(kPageSize, '\0');
  head += EncodeHeader(h);
  head.resize(kHeaderPages * kPageSize, '\0');
  dos.Write(f, head.data(), head.size());

  // The buckets' first pages in order, a run at a time; the pages that a
  // full bucket goes on in after them, at the end.
  std::string run;
  std::vector<std::string> overflow;
  uint32_t next_overflow = kHeaderPages + buckets;
  size_t at = 0;
  for (uint32_t bucket = 0; bucket < buckets; ++bucket) {
    std::vector<std::pair<std::string, size_t>> pages(1);  // bytes, count
    for (; at < placed.size() && placed[at].first == bucket; ++at) {
      std::string_view e = entries.Encoded(placed[at].second);
      if (pages.back().first.size() + e.size() > kPageRoom) pages.emplace_back();
      pages.back().first.append(e);
      pages.back().second += 1;
    }
    std::vector<uint32_t> numbers = {kHeaderPages + bucket};
    for (size_t k = 1; k < pages.size(); ++k) numbers.push_back(next_overflow++);
    for (size_t k = 0; k < pages.size(); ++k) {
      uint32_t next = k + 1 < pages.size() ? numbers[k + 1] : 0;
      std::string page = MakePage(bucket, next, pages[k].first, pages[k].second);
      (k == 0 ? run : overflow.emplace_back()) += page;
    }
    if (run.size() >= 256 * kPageSize) {
      dos.Write(f, run.data(), run.size());
      run.clear();
    }
  }
  for (std::string& page : overflow) run += page;
  dos.Write(f, run.data(), run.size());
  dos.Sync(f);
  dos.Close(f);
}

}  // namespace tovra
