#include "textutil/numbers.h"

#include <optional>

#include "textutil/words.h"

namespace tovra {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The 32-bit pattern of the number `text` spells, negated modulo 2^32 when it
// carries "-"; nothing when it is no number.
std::optional<uint32_t> ReadNumber(std::string_view text) {
  text = text.substr(0, kMaxTextLength);
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  bool hex = i < text.size() && text[i] == '$';
  if (hex) ++i;
  const uint64_t base = hex ? 16 : 10;
  const uint64_t limit = hex ? 0xFFFFFFFFu : 2147483647u;
  if (i == text.size()) return std::nullopt;  // no digit
  uint64_t value = 0;
  for (; i < text.size(); ++i) {
    int digit = hex ? HexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (digit < 0) return std::nullopt;
    value = value * base + static_cast<uint64_t>(digit);
    if (value > limit) return std::nullopt;  // stays small: at most limit * 16 + 15
  }
  uint32_t bits = static_cast<uint32_t>(value);
  return negative ? 0u - bits : bits;
}

}  // namespace

std::string IntToText(int32_t v) {
  // The magnitude taken without sign, so that -2147483648 has one too.
  uint32_t magnitude = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + magnitude % 10));
    magnitude /= 10;
  } while (magnitude != 0);
  if (v < 0) digits.insert(digits.begin(), '-');
  return digits;
}

int16_t TextToInt(std::string_view text) {
  return static_cast<int16_t>(static_cast<uint16_t>(ReadNumber(text).value_or(0)));
}

bool IsNumber(std::string_view text) { return ReadNumber(text).has_value(); }

int32_t TextToLongInt(std::string_view text) {
  return static_cast<int32_t>(ReadNumber(text).value_or(0));
}

}  // namespace tovra
