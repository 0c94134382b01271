#include "records/held_files.h"

#include <string>

#include "dos/folded_names.h"
#include "records/byte_fields.h"
#include "records/node_state.h"
#include "textutil/crc32.h"

namespace tovra {

static_assert(HeldFiles::kPath.starts_with(kNodeStateDirectory));

namespace {

constexpr size_t kHeaderSize = 10;
// A list larger than this is no list of this program's: it is not read.
constexpr int64_t kMaxSize = int64_t{16} << 20;

enum State : uint8_t { kHeld = 1, kReleased = 2 };

std::string Header() {
  ByteWriter w;
  w.Bytes(reinterpret_cast<const uint8_t*>(HeldFiles::kMagic), 8);
  w.U16(HeldFiles::kVersion);
  return std::move(w.str());
}

std::string EncodeEntry(const HeldFile& f, State state) {
  ByteWriter body;
  body.U8(state);
  body.Text(f.name);
  body.U64(f.id.device);
  body.U64(f.id.inode);
  body.U64(static_cast<uint64_t>(f.bytes));
  body.U64(static_cast<uint64_t>(f.modified_ns));
  body.U16(static_cast<uint16_t>(f.caller));
  body.Text(f.caller_name);
  body.U16(f.size_blocks);
  body.U32(f.kbytes);
  body.U16(f.day);
  body.Text(f.reason);
  body.Text(f.output);
  ByteWriter w;
  w.U32(static_cast<uint32_t>(body.str().size()));
  w.U32(Crc32(body.str()));
  w.str() += body.str();
  return std::move(w.str());
}

bool SameFile(const HeldFile& a, std::string_view name, const FileId& id) {
  return a.id == id && FoldedEqual(a.name, name);
}

// The list as read: its entries, folded into one per file, and where the
// last whole entry ends (0: no list of this format; -1: one larger than a
// list of this program's grows, which is neither read nor written).
struct Contents {
  std::vector<HeldEntry> entries;
  int64_t end = 0;
};

Contents Decode(std::string_view bytes) {
  Contents c;
  if (bytes.size() < kHeaderSize || bytes.substr(0, kHeaderSize) != Header()) return c;
  size_t at = kHeaderSize;
  while (bytes.size() - at >= 8) {
    ByteReader head(bytes.substr(at, 8));
    uint32_t length = head.U32();
    uint32_t crc = head.U32();
    if (bytes.size() - at - 8 < length) break;
    std::string_view body = bytes.substr(at + 8, length);
    if (Crc32(body) != crc) break;
    ByteReader r(body);
    uint8_t state = r.U8();
    HeldFile f;
    f.name = r.Text();
    f.id.device = r.U64();
    f.id.inode = r.U64();
    f.bytes = static_cast<int64_t>(r.U64());
    f.modified_ns = static_cast<int64_t>(r.U64());
    f.caller = static_cast<int16_t>(r.U16());
    f.caller_name = r.Text();
    f.size_blocks = r.U16();
    f.kbytes = r.U32();
    f.day = r.U16();
    f.reason = r.Text();
    f.output = r.Text();
    if (!r.ok() || !r.at_end() || (state != kHeld && state != kReleased)) break;
    at += 8 + length;
    HeldEntry* entry = nullptr;
    for (HeldEntry& e : c.entries) {
      if (SameFile(e.file, f.name, f.id)) entry = &e;
    }
    if (entry == nullptr) entry = &c.entries.emplace_back();
    entry->file = std::move(f);
    entry->released = state == kReleased;
  }
  c.end = static_cast<int64_t>(at);
  return c;
}

// Reads the list open as `f`.
Contents ReadOpen(Dos& dos, FileHandle f, Site site) {
  const int64_t size = dos.Size(f, site);
  if (size > kMaxSize) return {{}, -1};
  std::string bytes(static_cast<size_t>(size), '\0');
  dos.Seek(f, 0, site);
  bytes.resize(dos.ReadFully(f, bytes.data(), bytes.size(), site));
  return Decode(bytes);
}

// Appends the entry of `file` in `state`, unless the list has the file in
// that state already (or, for a release, does not hold it).
void Append(Dos& dos, const HeldFile& file, State state, Site site) {
  FileHandle f = -1;
  Contents c;
  if (dos.FileExists(HeldFiles::kPath)) {
    f = dos.Open(HeldFiles::kPath, OpenMode::kReadWrite, site);
    c = ReadOpen(dos, f, site);
  }
  const HeldEntry* entry = HeldFiles::FindFile(c.entries, file.name, file.id);
  const bool done =
      state == kHeld ? entry != nullptr && !entry->released : entry == nullptr || entry->released;
  if (done) {
    if (f >= 0) dos.Close(f, site);
    return;
  }
  // A release keeps what the list holds of the file.
  const std::string bytes = EncodeEntry(state == kReleased ? entry->file : file, state);
  bool made = false;
  if (c.end == 0) {
    // None yet, or one torn before its header was whole: begun anew.
    if (f >= 0) dos.Close(f, site);
    f = dos.Create(HeldFiles::kPath, site);
    const std::string header = Header();
    dos.Write(f, header.data(), header.size(), site);
    c.end = static_cast<int64_t>(header.size());
    made = true;
  } else if (dos.Size(f, site) > c.end) {
    dos.Truncate(f, c.end, site);  // a torn entry
  }
  dos.Seek(f, c.end, site);
  dos.Write(f, bytes.data(), bytes.size(), site);
  dos.Sync(f, site);
  dos.Close(f, site);
  if (made) dos.SyncDirectory(kNodeStateDirectory, site);
}

}  // namespace

std::vector<HeldEntry> HeldFiles::Read(Dos& dos, std::string_view path, Site site) {
  if (!dos.FileExists(path)) return {};
  FileHandle f = dos.Open(path, OpenMode::kRead, site);
  Contents c = ReadOpen(dos, f, site);
  dos.Close(f, site);
  return std::move(c.entries);
}

void HeldFiles::Hold(Dos& dos, const HeldFile& file, Site site) { Append(dos, file, kHeld, site); }

void HeldFiles::Release(Dos& dos, const HeldFile& file, Site site) {
  Append(dos, file, kReleased, site);
}

const HeldEntry* HeldFiles::FindHeld(const std::vector<HeldEntry>& entries, std::string_view name) {
  const HeldEntry* found = nullptr;
  for (const HeldEntry& e : entries) {
    if (!e.released && FoldedEqual(e.file.name, name)) found = &e;
  }
  return found;
}

const HeldEntry* HeldFiles::FindFile(const std::vector<HeldEntry>& entries, std::string_view name,
                                     const FileId& id) {
  for (const HeldEntry& e : entries) {
    if (SameFile(e.file, name, id)) return &e;
  }
  return nullptr;
}

}  // namespace tovra
