#include "archive/arc_scan.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/diz_pick.h"
#include "textutil/crc32.h"

namespace tovra {
namespace {

// Each entry: the mark 0x1A, its method (0 ends the archive), the name (13
// bytes, ending with a NUL), the packed size (4), date (2), time (2), the
// CRC-16 of the data (2) and its size (4; absent with method 1, whose data
// is stored as it is). Its data follows. Numbers are little-endian.
constexpr int kNameBytes = 13;
constexpr int kHeaderBytes = 2 + kNameBytes + 4 + 2 + 2 + 2 + 4;
constexpr int kFirstInfoMethod = 20;  // from here on: notes, folders, no file

uint32_t Le(const char* b, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[i]);
  return v;
}

uint16_t Crc16(const std::string& data) {
  uint16_t crc = 0;
  for (unsigned char c : data) {
    crc ^= c;
    for (int k = 0; k < 8; ++k)
      crc = crc & 1 ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

/// Where the unpacked bytes go: kept up to `size`; one more is an error.
class Output {
 public:
  Output(std::string& out, size_t size) : out_(out), size_(size) { out_.clear(); }
  bool Put(int c) {
    if (out_.size() >= size_) return false;
    out_.push_back(static_cast<char>(c));
    return true;
  }

 private:
  std::string& out_;
  size_t size_;
};

/// Packing: 0x90 and a count n repeats the byte before n - 1 more times;
/// 0x90 0 is 0x90 itself.
class Unpacker {
 public:
  explicit Unpacker(Output& out) : out_(out) {}
  bool Put(int c) {
    if (repeat_) {
      repeat_ = false;
      if (c == 0) return out_.Put(kDle);
      while (--c > 0) {
        if (!out_.Put(last_)) return false;
      }
      return true;
    }
    if (c == kDle) {
      repeat_ = true;
      return true;
    }
    last_ = c;
    return out_.Put(c);
  }

 private:
  static constexpr int kDle = 0x90;
  Output& out_;
  bool repeat_ = false;
  int last_ = 0;
};

/// Squeezing: a count of nodes (2 bytes, signed), each two children
/// (2 bytes each: a node's number, or -(c + 1) for the byte c, 256 the
/// end), then the codes, the first bit the lowest of its byte.
template <typename Sink>
bool Unsqueeze(EntryStream& in, Sink& sink) {
  constexpr int kEnd = 256;
  auto word = [&in](int& v) {
    int lo = in.Next(), hi = in.Next();
    if (hi < 0) return false;
    v = static_cast<int16_t>(static_cast<uint16_t>(lo | hi << 8));
    return true;
  };
  int nodes;
  if (!word(nodes) || nodes < 0 || nodes > kEnd) return false;
  std::vector<int> child(2 * static_cast<size_t>(std::max(nodes, 1)), -(kEnd + 1));
  for (int i = 0; i < 2 * nodes; ++i) {
    if (!word(child[i]) || child[i] >= nodes || child[i] < -(kEnd + 1)) return false;
  }
  for (int bit = 8, byte = 0;;) {
    int node = 0;
    while (node >= 0) {
      if (bit == 8) {
        // The data may end without the end code: the size and the CRC
        // tell whether all came.
        if ((byte = in.Next()) < 0) return true;
        bit = 0;
      }
      node = child[2 * node + (byte >> bit++ & 1)];
    }
    int c = -(node + 1);
    if (c == kEnd) return true;
    if (!sink.Put(c)) return false;
  }
}

/// Crunching (8) and squashing (9): LZW codes of 9 bits at first, up to
/// `max_bits`, the first bit the lowest; 256 clears the table. The codes
/// come in groups of as many bytes as a code has bits: when the width
/// grows or the table is cleared, the rest of a group is skipped.
template <typename Sink>
bool Unlzw(EntryStream& in, int max_bits, Sink& sink) {
  constexpr int kClear = 256, kFirst = 257, kInitBits = 9;
  const int max_max = 1 << max_bits;
  std::vector<uint16_t> prefix(static_cast<size_t>(max_max));
  std::vector<uint8_t> suffix(static_cast<size_t>(max_max));
  for (int c = 0; c < 256; ++c) suffix[c] = static_cast<uint8_t>(c);
  std::vector<uint8_t> stack;
  int bits = kInitBits, max_code = (1 << bits) - 1, free_ent = kFirst;
  bool clear = false;
  uint8_t group[16] = {};
  int offset = 0, size = 0;

  auto code = [&]() -> int {
    if (clear || offset >= size || free_ent > max_code) {
      if (free_ent > max_code) {
        ++bits;
        max_code = bits == max_bits ? max_max : (1 << bits) - 1;
      }
      if (clear) {
        bits = kInitBits;
        max_code = (1 << bits) - 1;
        clear = false;
      }
      size = 0;
      for (int c; size < bits && (c = in.Next()) >= 0;) group[size++] = static_cast<uint8_t>(c);
      offset = 0;
      // The bits from which a whole code can still be read; none when
      // the data ends inside the first.
      size = (size << 3) - (bits - 1);
      if (size <= 0) return -1;
    }
    int v = 0;
    for (int b = 0; b < bits; ++b, ++offset) v |= (group[offset >> 3] >> (offset & 7) & 1) << b;
    return v;
  };

  int old = code();
  if (old < 0) return true;
  if (old > 255) return false;
  int fin = old;
  if (!sink.Put(fin)) return false;
  for (int c; (c = code()) >= 0;) {
    if (c == kClear) {
      clear = true;
      free_ent = kFirst - 1;
      if ((c = code()) < 0) break;
    }
    const int incode = c;
    stack.clear();
    if (c > free_ent) return false;
    if (c == free_ent) {
      stack.push_back(static_cast<uint8_t>(fin));
      c = old;
    }
    while (c >= 256) {
      if (stack.size() >= static_cast<size_t>(max_max)) return false;
      stack.push_back(suffix[c]);
      c = prefix[c];
    }
    fin = suffix[c];
    stack.push_back(static_cast<uint8_t>(fin));
    for (size_t i = stack.size(); i-- > 0;) {
      if (!sink.Put(stack[i])) return false;
    }
    if (free_ent < max_max) {
      prefix[free_ent] = static_cast<uint16_t>(old);
      suffix[free_ent] = static_cast<uint8_t>(fin);
      ++free_ent;
    }
    old = incode;
  }
  return true;
}

EntryRead ReadData(EntryStream& in, int method, size_t size, uint16_t crc, std::string& text) {
  Output out(text, size);
  Unpacker unpack(out);
  bool ok;
  switch (method) {
    case 1:
    case 2:
      ok = true;
      for (int c; ok && (c = in.Next()) >= 0;) ok = out.Put(c);
      break;
    case 3:
      ok = true;
      for (int c; ok && (c = in.Next()) >= 0;) ok = unpack.Put(c);
      break;
    case 4:
      ok = Unsqueeze(in, unpack);
      break;
    case 8:
      ok = in.Next() == 12 && Unlzw(in, 12, unpack);
      break;
    case 9:
      ok = Unlzw(in, 13, out);
      break;
    default:
      return EntryRead::kUnsupported;
  }
  return ok && text.size() == size && Crc16(text) == crc ? EntryRead::kRead : EntryRead::kBroken;
}

// An entry of an ARC archive, as its header gives it.
struct Entry {
  int method = 0;
  std::string name;
  uint32_t size = 0;  // unpacked
  uint16_t crc = 0;
  int64_t data = 0;  // where its packed data begins
  uint32_t packed = 0;
};

// Calls `fn` with each entry that holds a file (not a note or folder of
// the methods from kFirstInfoMethod on), until it returns false.
template <typename Fn>
WalkEnd WalkEntries(const ArchiveBytes& bytes, const DizScanLimits& limits, Fn fn) {
  int64_t at = 0;
  for (size_t entries = 0;;) {
    char h[kHeaderBytes];
    if (!bytes.ReadExactly(h, 2, at) || h[0] != 0x1A) return WalkEnd::kBroken;
    const int method = static_cast<unsigned char>(h[1]);
    if (method == 0) return WalkEnd::kEnd;
    const int header = method == 1 ? kHeaderBytes - 4 : kHeaderBytes;
    if (!bytes.ReadExactly(h, static_cast<size_t>(header), at)) return WalkEnd::kBroken;
    if (++entries > limits.max_entries) return WalkEnd::kTooMany;
    Entry e;
    e.method = method;
    e.packed = Le(h + 15, 4);
    e.size = method == 1 ? e.packed : Le(h + 25, 4);
    e.crc = static_cast<uint16_t>(Le(h + 23, 2));
    e.data = at + header;
    at = e.data + e.packed;
    if (at > bytes.Size()) return WalkEnd::kBroken;
    if (method >= kFirstInfoMethod) continue;
    e.name.assign(h + 2, kNameBytes);
    e.name.resize(e.name.find('\0') == std::string::npos ? kNameBytes : e.name.find('\0'));
    if (!fn(e)) return WalkEnd::kStopped;
  }
}

EntryRead ReadEntry(const ArchiveBytes& bytes, const Entry& e, std::string& data) {
  EntryStream in(bytes, e.data, e.packed);
  return ReadData(in, e.method, e.size, e.crc, data);
}

}  // namespace

DizScan ScanArcForDiz(const ArchiveBytes& bytes, const DizScanLimits& limits) {
  DizPick pick;
  std::string data;
  std::optional<DizScan> ended;
  const WalkEnd end = WalkEntries(bytes, limits, [&](const Entry& e) {
    std::optional<DizRank> rank = pick.Wanted(e.name);
    if (!rank || e.size > limits.max_diz_bytes) return true;
    if ((ended = EndOfRead(ReadEntry(bytes, e, data)))) return false;
    pick.Take(*rank, std::move(data), e.name);
    return !pick.Settled();
  });
  if (ended) return *ended;
  if (std::optional<DizScan> broken = EndOfWalk(end)) return *broken;
  return pick.Result();
}

MemberScan ScanArcForMembers(const ArchiveBytes& bytes, const DizScanLimits& limits) {
  std::vector<MemberSum> members;
  std::string data;
  std::optional<MemberScan> ended;
  const WalkEnd end = WalkEntries(bytes, limits, [&](const Entry& e) {
    if ((ended = MembersEndOfRead(ReadEntry(bytes, e, data)))) return false;
    members.push_back({data.size(), Crc32(data)});
    return true;
  });
  if (ended) return *ended;
  return MembersOfWalk(end, std::move(members));
}

}  // namespace tovra
