// Takes the parameters of a check from the front of a fuzz input.
#ifndef TOVRA_FUZZ_INPUT_BYTES_H_
#define TOVRA_FUZZ_INPUT_BYTES_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tovra::fuzz {

class InputBytes {
 public:
  InputBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  /// The next byte, 0 once the input is used up.
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  /// The next two or four bytes, little-endian.
  uint16_t Word() {
    uint8_t low = Byte();
    uint8_t high = Byte();
    return static_cast<uint16_t>(low | (high << 8));
  }
  uint32_t Long() {
    uint16_t low = Word();
    uint16_t high = Word();
    return low | (static_cast<uint32_t>(high) << 16);
  }
  /// Up to `n` of the next bytes as text.
  std::string_view Text(size_t n) {
    size_t take = n < size_ - pos_ ? n : size_ - pos_;
    std::string_view text(reinterpret_cast<const char*>(data_) + pos_, take);
    pos_ += take;
    return text;
  }
  /// Everything not yet taken.
  std::string_view Rest() { return Text(size_ - pos_); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace tovra::fuzz

#endif  // TOVRA_FUZZ_INPUT_BYTES_H_
