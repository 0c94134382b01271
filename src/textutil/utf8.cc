/*
 * Takes the length and the smallest code point allowed for it from the lead byte, then adds six
 * bits per continuation byte.
 */
#include "textutil/utf8.h"

namespace tovra {

int32_t DecodeUtf8(std::string_view text, size_t i, size_t* len) {
  *len = 1;
  // The caller must keep i below text.size().
  uint8_t c = static_cast<uint8_t>(text[i]);
  if (c < 0x80) return c;
  size_t n;
  uint32_t cp;
  uint32_t min;
  if ((c & 0xE0) == 0xC0) {
    n = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return -1;
  }
  if (i + n > text.size()) return -1;
  for (size_t k = 1; k < n; ++k) {
    uint8_t cc = static_cast<uint8_t>(text[i + k]);
    if ((cc & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (cc & 0x3F);
  }
  // The bytes C1 81 would give 0x41, below the two-byte minimum 0x80, and are refused as overlong.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  *len = n;
  return static_cast<int32_t>(cp);
}

}  // namespace tovra
