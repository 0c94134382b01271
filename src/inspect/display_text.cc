#include "inspect/display_text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "textutil/cp437.h"
#include "textutil/printable.h"
#include "textutil/utf8.h"

namespace tovra {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void AppendHexEscape(uint8_t c, std::string& out) {
  out += "\\x";
  out += kHexDigits[c >> 4];
  out += kHexDigits[c & 0xF];
}

// A text of the BBS for the screen: control characters as \xhh when
// `escape`, else control characters as "?"; bytes
// 128 to 255 as their code page 437 glyphs when `utf8`, else 128 to 159
// (8-bit terminal controls) as "?".
std::string Shown(std::string_view bytes, bool utf8, bool escape) {
  std::string out;
  for (char ch : bytes) {
    uint8_t c = static_cast<uint8_t>(ch);
    if (IsControlCharacter(ch) && escape) {
      AppendHexEscape(c, out);
    } else if (IsControlCharacter(ch)) {
      out += '?';
    } else if (c >= 0x80 && utf8) {
      out += Cp437ToUtf8(std::string_view(&ch, 1));
    } else if (IsEightBitControl(c)) {
      out += '?';  // an 8-bit terminal control on a screen that is not UTF-8
    } else {
      out += ch;
    }
  }
  return out;
}

}  // namespace

std::string HexBytes(std::string_view bytes, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out += separator;
    uint8_t c = static_cast<uint8_t>(bytes[i]);
    out += kHexDigits[c >> 4];
    out += kHexDigits[c & 0xF];
  }
  return out;
}

std::string TableText(std::string_view bytes, bool utf8) {
  bool plain = std::none_of(bytes.begin(), bytes.end(), [](char ch) {
    uint8_t c = static_cast<uint8_t>(ch);
    return IsControlCharacter(ch) || c >= 0x80;
  });
  return plain ? std::string(bytes) : Shown(bytes, utf8, true);
}

std::string PlainText(std::string_view bytes, bool utf8) { return Shown(bytes, utf8, false); }

size_t DisplayWidth(std::string_view shown, bool utf8) {
  if (!utf8) return shown.size();
  size_t width = 0;
  for (char c : shown) {
    if ((static_cast<uint8_t>(c) & 0xC0) != 0x80) ++width;
  }
  return width;
}

std::string ValidUtf8(std::string_view text) {
  std::string valid;
  for (size_t i = 0; i < text.size();) {
    size_t len;
    // A byte that starts no valid sequence is a character of code page 437.
    if (DecodeUtf8(text, i, &len) < 0) {
      valid += Cp437ToUtf8(text.substr(i, 1));
    } else {
      valid.append(text.substr(i, len));
    }
    i += len;
  }
  return valid;
}

void PutText(Json& o, const std::string& name, std::string_view bytes) {
  o[name] = Cp437ToUtf8(bytes);
  o[name + "_hex"] = HexBytes(bytes);
}

bool IsValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    size_t len;
    if (DecodeUtf8(text, i, &len) < 0) return false;
    i += len;
  }
  return true;
}

double Real6Value(const Real6& r) {
  const auto& b = r.bytes;
  if (b[0] == 0) return 0.0;
  uint64_t significand = (uint64_t{1} << 39) | (uint64_t{b[5] & 0x7Fu} << 32) |
                         (uint64_t{b[4]} << 24) | (uint64_t{b[3]} << 16) | (uint64_t{b[2]} << 8) |
                         uint64_t{b[1]};
  double v = std::ldexp(static_cast<double>(significand), int{b[0]} - 129 - 39);
  return (b[5] & 0x80) ? -v : v;
}

std::string Real6Text(const Real6& r) { return JsonNumber(Real6Value(r)); }

}  // namespace tovra
