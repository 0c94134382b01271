#include "archive/arj_scan.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "archive/diz_pick.h"
#include "textutil/crc32.h"

namespace tovra {
namespace {

// Every header: the mark 0x60 0xEA, the basic header's size (2 bytes, 0 at
// the archive's end, at most 2600), the basic header, its CRC-32 (4), then
// extended headers, each its size (2), its bytes and their CRC-32 (4),
// until a size 0. An entry's data follows its headers. The basic header:
//   0 size of its fixed part   5 method        12 compressed size (4)
//   4 flags                    6 file type     16 original size (4)
//                                              20 CRC-32 of the data (4)
// then, from the end of its fixed part, the entry's path and its comment,
// each ending with a NUL. Numbers are little-endian.
constexpr size_t kMaxBasicHeader = 2600;
constexpr size_t kMinFixedPart = 30;
constexpr uint8_t kGarbled = 0x01;         // flag: a password entry
constexpr uint8_t kVolume = 0x04;          // flag: goes on in the next volume
constexpr uint8_t kExtFile = 0x08;         // flag: begun in the previous volume
constexpr uint8_t kBinary = 0, kText = 1;  // the file types of a file

uint32_t Le(const std::string& b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return v;
}

struct Header {
  std::string basic;  // the basic header; empty at the archive's end
  int64_t data = 0;   // where the entry's data begins
};

/// The header at `at`; nothing when it is broken or cut short.
std::optional<Header> ReadHeader(const ArchiveBytes& bytes, int64_t at) {
  char mark[4];
  if (!bytes.ReadExactly(mark, 4, at)) return std::nullopt;
  if (static_cast<unsigned char>(mark[0]) != 0x60 || static_cast<unsigned char>(mark[1]) != 0xEA)
    return std::nullopt;
  size_t size = static_cast<unsigned char>(mark[2]) | static_cast<unsigned char>(mark[3]) << 8;
  Header h;
  at += 4;
  if (size == 0) return h;
  if (size > kMaxBasicHeader) return std::nullopt;
  std::string b(size + 4, '\0');
  if (!bytes.ReadExactly(b.data(), b.size(), at)) return std::nullopt;
  h.basic = b.substr(0, size);
  if (Crc32(h.basic) != Le(b, size, 4)) return std::nullopt;
  if (static_cast<unsigned char>(h.basic[0]) < kMinFixedPart || h.basic[0] > static_cast<int>(size))
    return std::nullopt;
  at += static_cast<int64_t>(b.size());
  for (;;) {  // the extended headers, skipped
    char n[2];
    if (!bytes.ReadExactly(n, 2, at)) return std::nullopt;
    size_t ext = static_cast<unsigned char>(n[0]) | static_cast<unsigned char>(n[1]) << 8;
    at += 2;
    if (ext == 0) break;
    at += static_cast<int64_t>(ext) + 4;
  }
  h.data = at;
  return h;
}

/// The bits of an entry's data, the first bit the highest of its byte;
/// zeros after its end.
class BitReader {
 public:
  explicit BitReader(EntryStream& in) : in_(in) { Fill(16); }
  /// The next 16 bits, not taken.
  uint32_t Peek() const { return bits_; }
  void Fill(int n) {
    bits_ = (bits_ << n) & 0xFFFF;
    while (n > count_) {
      n -= count_;
      bits_ |= (static_cast<uint32_t>(byte_) << n) & 0xFFFF;
      int c = in_.Next();
      byte_ = c < 0 ? 0 : static_cast<uint32_t>(c);
      count_ = 8;
    }
    count_ -= n;
    bits_ |= byte_ >> count_;
  }
  uint32_t Get(int n) {
    if (n == 0) return 0;
    uint32_t v = bits_ >> (16 - n);
    Fill(n);
    return v;
  }

 private:
  EntryStream& in_;
  uint32_t bits_ = 0;
  uint32_t byte_ = 0;
  int count_ = 0;
};

// Methods 1 to 3: blocks, each a count of codes and three Huffman tables
// (the code lengths' code, the literal-and-length code, the distance
// code), over a 26,624-byte window; a length code c > 255 copies c - 253
// bytes.
constexpr int kThreshold = 3;
constexpr int kNc = 255 + 256 + 2 - kThreshold;  // literals and lengths
constexpr int kNp = 16 + 1;                      // distance codes
constexpr int kNt = 16 + 3;                      // code length codes
constexpr int kCBit = 9, kPBit = 5, kTBit = 5;

class HuffmanDecoder {
 public:
  explicit HuffmanDecoder(EntryStream& in) : bits_(in) {}

  /// Decodes `size` bytes into `out`; false on data that cannot be.
  bool Decode(size_t size, std::string& out) {
    out.clear();
    while (out.size() < size) {
      int c;
      if (!DecodeC(c)) return false;
      if (c <= 255) {
        out.push_back(static_cast<char>(c));
        continue;
      }
      size_t length = static_cast<size_t>(c - (256 - kThreshold));
      int distance;
      if (!DecodeP(distance)) return false;
      if (static_cast<size_t>(distance) >= out.size()) return false;
      size_t from = out.size() - static_cast<size_t>(distance) - 1;
      for (size_t i = 0; i < length && out.size() < size; ++i) out.push_back(out[from + i]);
    }
    return true;
  }

 private:
  /// Builds `table` (of 2^table_bits entries) and the tree beyond it for
  /// the code lengths `len`; false when they make no whole code.
  bool MakeTable(int nchar, const uint8_t* len, int table_bits, uint16_t* table) {
    uint32_t count[17] = {}, weight[17], start[18];
    for (int i = 0; i < nchar; ++i) {
      if (len[i] > 16) return false;
      count[len[i]]++;
    }
    start[1] = 0;
    for (int i = 1; i <= 16; ++i) start[i + 1] = start[i] + (count[i] << (16 - i));
    if (start[17] != 1u << 16) return false;
    const int jut = 16 - table_bits;
    int i = 1;
    for (; i <= table_bits; ++i) {
      start[i] >>= jut;
      weight[i] = 1u << (table_bits - i);
    }
    for (; i <= 16; ++i) weight[i] = 1u << (16 - i);
    uint32_t k = start[table_bits + 1] >> jut;
    for (uint32_t n = 1u << table_bits; k < n;) table[k++] = 0;
    uint32_t avail = static_cast<uint32_t>(nchar);
    const uint32_t mask = 1u << (15 - table_bits);
    for (int ch = 0; ch < nchar; ++ch) {
      int l = len[ch];
      if (l == 0) continue;
      uint32_t next = start[l] + weight[l];
      if (l <= table_bits) {
        for (uint32_t j = start[l]; j < next; ++j) table[j] = static_cast<uint16_t>(ch);
      } else {
        uint32_t code = start[l];
        uint16_t* p = &table[code >> jut];
        for (int n = l - table_bits; n != 0; --n) {
          if (*p == 0) {
            if (avail >= kTree) return false;
            right_[avail] = left_[avail] = 0;
            *p = static_cast<uint16_t>(avail++);
          }
          p = code & mask ? &right_[*p] : &left_[*p];
          code <<= 1;
        }
        *p = static_cast<uint16_t>(ch);
      }
      start[l] = next;
    }
    return true;
  }

  /// Follows the tree beyond a table entry `j` (>= `n`), the bits after
  /// the table's from `mask` on.
  bool Walk(uint32_t& j, int n, uint32_t mask) {
    for (int steps = 0; j >= static_cast<uint32_t>(n); ++steps) {
      if (steps > 16 || j >= kTree) return false;
      j = bits_.Peek() & mask ? right_[j] : left_[j];
      mask >>= 1;
    }
    return true;
  }

  bool ReadPtLen(int nn, int nbit, int special) {
    int n = static_cast<int>(bits_.Get(nbit));
    if (n == 0) {
      uint32_t c = bits_.Get(nbit);
      if (c >= static_cast<uint32_t>(nn)) return false;
      for (int i = 0; i < nn; ++i) pt_len_[i] = 0;
      for (uint16_t& t : pt_table_) t = static_cast<uint16_t>(c);
      return true;
    }
    if (n > nn) return false;
    int i = 0;
    while (i < n) {
      uint32_t c = bits_.Peek() >> 13;
      if (c == 7) {
        for (uint32_t mask = 1u << 12; mask & bits_.Peek(); mask >>= 1) ++c;
        if (c > 16) return false;
      }
      bits_.Fill(c < 7 ? 3 : static_cast<int>(c - 3));
      pt_len_[i++] = static_cast<uint8_t>(c);
      if (i == special) {
        int zeros = static_cast<int>(bits_.Get(2));
        if (i + zeros > nn) return false;
        while (zeros-- > 0) pt_len_[i++] = 0;
      }
    }
    while (i < nn) pt_len_[i++] = 0;
    return MakeTable(nn, pt_len_, 8, pt_table_);
  }

  bool ReadCLen() {
    int n = static_cast<int>(bits_.Get(kCBit));
    if (n == 0) {
      uint32_t c = bits_.Get(kCBit);
      if (c >= static_cast<uint32_t>(kNc)) return false;
      for (uint8_t& l : c_len_) l = 0;
      for (uint16_t& t : c_table_) t = static_cast<uint16_t>(c);
      return true;
    }
    if (n > kNc) return false;
    int i = 0;
    while (i < n) {
      uint32_t c = pt_table_[bits_.Peek() >> 8];
      if (!Walk(c, kNt, 1u << 7)) return false;
      bits_.Fill(pt_len_[c]);
      if (c <= 2) {
        int zeros = c == 0   ? 1
                    : c == 1 ? static_cast<int>(bits_.Get(4)) + 3
                             : static_cast<int>(bits_.Get(kCBit)) + 20;
        if (i + zeros > kNc) return false;
        while (zeros-- > 0) c_len_[i++] = 0;
      } else {
        c_len_[i++] = static_cast<uint8_t>(c - 2);
      }
    }
    while (i < kNc) c_len_[i++] = 0;
    return MakeTable(kNc, c_len_, 12, c_table_);
  }

  bool DecodeC(int& out) {
    if (block_left_ == 0) {
      block_left_ = bits_.Get(16);
      if (!ReadPtLen(kNt, kTBit, 3) || !ReadCLen() || !ReadPtLen(kNp, kPBit, -1)) return false;
    }
    block_left_ = (block_left_ - 1) & 0xFFFF;
    uint32_t j = c_table_[bits_.Peek() >> 4];
    if (!Walk(j, kNc, 1u << 3)) return false;
    bits_.Fill(c_len_[j]);
    out = static_cast<int>(j);
    return true;
  }

  bool DecodeP(int& out) {
    uint32_t j = pt_table_[bits_.Peek() >> 8];
    if (!Walk(j, kNp, 1u << 7)) return false;
    bits_.Fill(pt_len_[j]);
    if (j != 0) {
      --j;
      j = (1u << j) + bits_.Get(static_cast<int>(j));
    }
    out = static_cast<int>(j);
    return true;
  }

  static constexpr uint32_t kTree = 2 * kNc - 1;
  BitReader bits_;
  uint32_t block_left_ = 0;
  uint8_t c_len_[kNc] = {};
  uint8_t pt_len_[kNt] = {};
  uint16_t c_table_[4096] = {};
  uint16_t pt_table_[256] = {};
  uint16_t left_[kTree] = {};
  uint16_t right_[kTree] = {};
};

// Method 4: a literal is a 0 bit and its 8 bits; a copy is a length of
// 1 to 7 unary bits and as many bits more, then a distance of 9 to 13.
class FastestDecoder {
 public:
  explicit FastestDecoder(EntryStream& in) : bits_(in) {}

  bool Decode(size_t size, std::string& out) {
    out.clear();
    while (out.size() < size) {
      uint32_t c = Number(0, 7);
      if (c == 0) {
        out.push_back(static_cast<char>(bits_.Get(8)));
        continue;
      }
      size_t length = c - 1 + kThreshold;
      uint32_t distance = Number(9, 13);
      if (distance >= out.size()) return false;
      size_t from = out.size() - distance - 1;
      for (size_t i = 0; i < length && out.size() < size; ++i) out.push_back(out[from + i]);
    }
    return true;
  }

 private:
  uint32_t Number(int first, int stop) {
    uint32_t plus = 0, power = 1u << first;
    int width = first;
    for (; width < stop; ++width) {
      if (bits_.Get(1) == 0) break;
      plus += power;
      power <<= 1;
    }
    return (width != 0 ? bits_.Get(width) : 0) + plus;
  }

  BitReader bits_;
};

EntryRead ReadData(const ArchiveBytes& bytes, const Header& h, std::string& out) {
  const std::string& b = h.basic;
  const int method = static_cast<unsigned char>(b[5]);
  const uint32_t packed = Le(b, 12, 4), size = Le(b, 16, 4);
  EntryStream in(bytes, h.data, packed);
  bool ok;
  if (method == 0) {
    out.clear();
    for (int c; out.size() < size && (c = in.Next()) >= 0;) out.push_back(static_cast<char>(c));
    ok = out.size() == size;
  } else if (method >= 1 && method <= 3) {
    ok = HuffmanDecoder(in).Decode(size, out);
  } else if (method == 4) {
    ok = FastestDecoder(in).Decode(size, out);
  } else {
    return EntryRead::kUnsupported;
  }
  return ok && Crc32(out) == Le(b, 20, 4) ? EntryRead::kRead : EntryRead::kBroken;
}

// Calls `fn` with the header of each entry in turn, the archive's own
// header first read, until it returns false.
template <typename Fn>
WalkEnd WalkEntries(const ArchiveBytes& bytes, const DizScanLimits& limits, Fn fn) {
  std::optional<Header> main = ReadHeader(bytes, 0);
  if (!main || main->basic.empty()) return WalkEnd::kBroken;
  int64_t at = main->data;
  for (size_t entries = 0;;) {
    std::optional<Header> h = ReadHeader(bytes, at);
    if (!h) return WalkEnd::kBroken;
    if (h->basic.empty()) return WalkEnd::kEnd;
    if (++entries > limits.max_entries) return WalkEnd::kTooMany;
    at = h->data + Le(h->basic, 12, 4);
    if (!fn(*h)) return WalkEnd::kStopped;
  }
}

}  // namespace

DizScan ScanArjForDiz(const ArchiveBytes& bytes, const DizScanLimits& limits) {
  DizPick pick;
  std::string data;
  std::optional<DizScan> ended;
  const WalkEnd end = WalkEntries(bytes, limits, [&](const Header& h) {
    const std::string& b = h.basic;
    const uint8_t flags = static_cast<uint8_t>(b[4]);
    const uint8_t type = static_cast<uint8_t>(b[6]);
    if ((type != kBinary && type != kText) || flags & (kGarbled | kVolume | kExtFile)) return true;
    size_t name_end = b.find('\0', static_cast<unsigned char>(b[0]));
    if (name_end == std::string::npos) {
      ended = ScanEnding(DizScan::Outcome::kNotReadable);
      return false;
    }
    std::string path =
        b.substr(static_cast<unsigned char>(b[0]), name_end - static_cast<unsigned char>(b[0]));
    std::optional<DizRank> rank = pick.Wanted(path);
    if (!rank || Le(b, 16, 4) > limits.max_diz_bytes) return true;
    if ((ended = EndOfRead(ReadData(bytes, h, data)))) return false;
    pick.Take(*rank, std::move(data), std::move(path));
    return !pick.Settled();
  });
  if (ended) return *ended;
  if (std::optional<DizScan> broken = EndOfWalk(end)) return *broken;
  return pick.Result();
}

MemberScan ScanArjForMembers(const ArchiveBytes& bytes, const DizScanLimits& limits) {
  std::vector<MemberSum> members;
  std::string data;
  std::optional<MemberScan> ended;
  const WalkEnd end = WalkEntries(bytes, limits, [&](const Header& h) {
    const uint8_t flags = static_cast<uint8_t>(h.basic[4]);
    const uint8_t type = static_cast<uint8_t>(h.basic[6]);
    if (type != kBinary && type != kText) return true;  // a folder, a label
    if (flags & (kGarbled | kVolume | kExtFile)) {
      ended = MembersEnding(MemberScan::Outcome::kNotReadable);
      return false;
    }
    if ((ended = MembersEndOfRead(ReadData(bytes, h, data)))) return false;
    members.push_back({data.size(), Crc32(data)});
    return true;
  });
  if (ended) return *ended;
  return MembersOfWalk(end, std::move(members));
}

}  // namespace tovra
