// Integers little-endian and texts as a 16-bit length and their bytes: how
// the program's own files (the crash journal, the list of held files) keep
// their fields.
#ifndef TOVRA_RECORDS_BYTE_FIELDS_H_
#define TOVRA_RECORDS_BYTE_FIELDS_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tovra {

// Appends integers little-endian, and texts as a 16-bit length and bytes.
class ByteWriter {
 public:
  void U8(uint8_t v) { out_.push_back(static_cast<char>(v)); }
  void U16(uint16_t v) { Int(v, 2); }
  void U32(uint32_t v) { Int(v, 4); }
  void U64(uint64_t v) { Int(v, 8); }
  void Text(std::string_view t) {
    t = t.substr(0, 0xFFFF);
    U16(static_cast<uint16_t>(t.size()));
    out_.append(t);
  }
  void Bytes(const uint8_t* b, size_t n) { out_.append(reinterpret_cast<const char*>(b), n); }
  std::string& str() { return out_; }

 private:
  void Int(uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  }
  std::string out_;
};

// Reads what ByteWriter wrote; past the end every read fails and ok() turns
// false.
class ByteReader {
 public:
  explicit ByteReader(std::string_view in) : in_(in) {}
  uint8_t U8() { return static_cast<uint8_t>(Int(1)); }
  uint16_t U16() { return static_cast<uint16_t>(Int(2)); }
  uint32_t U32() { return static_cast<uint32_t>(Int(4)); }
  uint64_t U64() { return Int(8); }
  std::string Text() {
    size_t n = U16();
    if (!Take(n)) return {};
    return std::string(in_.substr(at_ - n, n));
  }
  void Bytes(uint8_t* b, size_t n) {
    if (Take(n)) std::memcpy(b, in_.data() + at_ - n, n);
  }
  bool ok() const { return ok_; }
  bool at_end() const { return at_ == in_.size(); }

 private:
  bool Take(size_t n) {
    if (!ok_ || in_.size() - at_ < n) {
      ok_ = false;
      return false;
    }
    at_ += n;
    return true;
  }
  uint64_t Int(int n) {
    if (!Take(static_cast<size_t>(n))) return 0;
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) {
      v |= uint64_t{static_cast<uint8_t>(in_[at_ - n + i])} << (8 * i);
    }
    return v;
  }
  std::string_view in_;
  size_t at_ = 0;
  bool ok_ = true;
};

}  // namespace tovra

#endif  // TOVRA_RECORDS_BYTE_FIELDS_H_
