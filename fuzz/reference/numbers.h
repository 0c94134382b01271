// Reference number reading and writing, written apart from the program's:
// the text is checked against the syntax first and its digits compared as
// strings with the largest allowed value, so no arithmetic can overflow.
#ifndef TOVRA_FUZZ_REFERENCE_NUMBERS_H_
#define TOVRA_FUZZ_REFERENCE_NUMBERS_H_

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "words.h"

namespace tovra::fuzz {

struct RefNumberText {
  bool negative = false;
  bool hex = false;
  std::string digits;  // without leading zeros; empty for zero
};

/// The parts of a number text (cut to 255): blanks, an optional sign, an
/// optional "$", at least one digit and nothing after; nothing otherwise.
inline std::optional<RefNumberText> RefParseNumber(std::string_view text) {
  text = RefCut(text);
  size_t i = text.find_first_not_of(' ');
  if (i == std::string_view::npos) return std::nullopt;
  text.remove_prefix(i);
  RefNumberText n;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    n.negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (!text.empty() && text[0] == '$') {
    n.hex = true;
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  const char* allowed = n.hex ? "0123456789ABCDEFabcdef" : "0123456789";
  if (text.find_first_not_of(allowed) != std::string_view::npos) return std::nullopt;
  size_t first = text.find_first_not_of('0');
  if (first != std::string_view::npos) n.digits = std::string(text.substr(first));
  return n;
}

/// The 32-bit pattern a number text spells, negated modulo 2^32 with "-";
/// nothing when it is no number or too large (decimal above 2147483647,
/// hexadecimal above FFFFFFFF).
inline std::optional<uint32_t> RefNumberBits(std::string_view text) {
  std::optional<RefNumberText> n = RefParseNumber(text);
  if (!n) return std::nullopt;
  if (n->hex ? n->digits.size() > 8
             : n->digits.size() > 10 || (n->digits.size() == 10 && n->digits > "2147483647")) {
    return std::nullopt;
  }
  uint32_t value = 0;
  for (char c : n->digits) {
    uint32_t d =
        c <= '9' ? static_cast<uint32_t>(c - '0') : static_cast<uint32_t>((c | 0x20) - 'a' + 10);
    value = value * (n->hex ? 16u : 10u) + d;
  }
  return n->negative ? 0u - value : value;
}

inline int16_t RefTextToInt(std::string_view text) {
  return static_cast<int16_t>(static_cast<uint16_t>(RefNumberBits(text).value_or(0) & 0xFFFF));
}

inline int32_t RefTextToLongInt(std::string_view text) {
  return static_cast<int32_t>(RefNumberBits(text).value_or(0));
}

inline std::string RefIntToText(int32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d", static_cast<int>(v));
  return buf;
}

}  // namespace tovra::fuzz

#endif  // TOVRA_FUZZ_REFERENCE_NUMBERS_H_
