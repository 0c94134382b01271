// The FILE_ID.DIZ text conversion on arbitrary bytes: the description fits
// its field and holds only what an upload record should (no control
// character, no box-drawing or block character, no colour code, one blank
// between words, no decoration), the conversion of a description is that
// description again (unless it happens to read as UTF-8), and a plain text
// of letters, digits and line ends becomes its words joined by blanks.
// And a control string (OSC, DCS, APC, PM or SOS, in its 7-bit form or, in
// UTF-8 text, its C1 form) put among the input's bytes leaves none of its
// text: a marker letter inside it, which the rest of the text does not
// hold, never reaches the description.
//
// Input: the DIZ's bytes. The same bytes also make the text around the
// control string: an options byte (bits 0-2: the kind, bit 3: its C1
// form, bits 4-5: its terminator: ESC and backslash, BEL, the C1 ST, none),
// the length of the text before it, the length of its own text, then the
// bytes of the three.
#ifndef TOVRA_FUZZ_CHECKS_DIZ_TEXT_CHECK_H_
#define TOVRA_FUZZ_CHECKS_DIZ_TEXT_CHECK_H_

#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

#include "../check.h"
#include "../input_bytes.h"
#include "textutil/diz_text.h"

namespace tovra::fuzz {

/// Whether `text` is valid UTF-8 with a byte of 128 or more (a reference of
/// its own: the lengths of the lead bytes, the ranges of their first
/// continuation byte).
inline bool ReadsAsUtf8(std::string_view text) {
  bool high = false;
  for (size_t i = 0; i < text.size();) {
    uint8_t b = static_cast<uint8_t>(text[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    high = true;
    size_t n;
    uint8_t lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      n = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      n = 2;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      n = 3;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (i + n >= text.size()) return false;
    for (size_t k = 1; k <= n; ++k) {
      uint8_t c = static_cast<uint8_t>(text[i + k]);
      if (k == 1 ? (c < lo || c > hi) : (c < 0x80 || c > 0xBF)) return false;
    }
    i += n + 1;
  }
  return high;
}

inline bool IsMark(char c) {
  uint8_t b = static_cast<uint8_t>(c);
  bool ascii_alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  bool high_letter = (b >= 0x80 && b <= 0x9A) || (b >= 0xA0 && b <= 0xA7) ||
                     (b >= 0xE0 && b <= 0xEB) || b == 0xED || b == 0xEE || b == 0xFC || b == 0xFD;
  return !ascii_alnum && !high_letter;
}

inline void ExpectDescriptionShape(const std::string& d) {
  Expect(d.size() <= kDizDescriptionWidth, "a description longer than its field");
  for (char c : d) {
    uint8_t b = static_cast<uint8_t>(c);
    Expect(b >= 32 && b != 127, "a control character in a description");
    Expect(b < 176 || b > 223, "a box-drawing or block character in a description");
    Expect(b != 255, "a non-breaking space in a description");
  }
  if (d.empty()) return;
  Expect(d.front() != ' ' && d.back() != ' ', "a description with a blank at an end");
  Expect(d.find("  ") == std::string::npos, "two blanks in a row");
  for (size_t i = 0; i + 2 < d.size(); ++i) {
    bool pipe = d[i] == '|' && std::isdigit(static_cast<unsigned char>(d[i + 1])) &&
                std::isdigit(static_cast<unsigned char>(d[i + 2]));
    Expect(!pipe, "a pipe code left in a description");
    bool run = IsMark(d[i]) && d[i] != ' ' && d[i] == d[i + 1] && d[i] == d[i + 2] &&
               !(d[i] == '.' && (i + 3 == d.size() || d[i + 3] != '.'));
    Expect(!run, "a run of decoration left in a description");
  }
  // Every word has a letter or digit, or is short and no frame.
  size_t start = 0;
  while (start < d.size()) {
    size_t end = d.find(' ', start);
    if (end == std::string::npos) end = d.size();
    std::string_view word(d.data() + start, end - start);
    bool letter = false, bars = true;
    for (char c : word) {
      letter = letter || !IsMark(c);
      bars = bars && c == '|';
    }
    Expect(letter || (word.size() < 3 && !bars), "a word of decoration left in a description");
    start = end + 1;
  }
}

/// The words of a text of letters, digits, blanks and line ends, joined by
/// one blank and cut at the last whole word within the field.
inline std::string PlainDescription(std::string_view text) {
  std::string out, word;
  auto flush = [&] {
    if (word.empty()) return false;
    size_t need = (out.empty() ? 0 : 1) + word.size();
    if (out.size() + need > kDizDescriptionWidth) {
      if (out.empty()) out = word.substr(0, kDizDescriptionWidth);
      return true;
    }
    if (!out.empty()) out += ' ';
    out += word;
    word.clear();
    return false;
  };
  for (char c : text) {
    if (c == ' ' || c == '\r' || c == '\n') {
      if (flush()) return out;
    } else {
      word += c;
    }
  }
  flush();
  return out;
}

/// `text` without the bytes of `drop`.
inline std::string Without(std::string_view text, std::string_view drop) {
  std::string out;
  for (char c : text)
    if (drop.find(c) == std::string_view::npos) out += c;
  return out;
}

inline void CheckControlStringLeavesNoText(const uint8_t* data, size_t size) {
  static constexpr char kKinds[] = {'P', 'X', ']', '^', '_'};  // DCS SOS OSC PM APC
  constexpr char kMarker = 'Q';
  InputBytes in(data, size);
  const uint8_t options = in.Byte();
  const size_t before_size = in.Byte();
  const size_t inside_size = in.Byte() % 64;
  // A Ctrl-A before the string would take its ESC as a colour code's letter.
  const std::string before = Without(in.Text(before_size), std::string{kMarker, '\x01'});
  // Inside: no ESC, which ends the string, and no C1 form (each starts with
  // 0xC2 in UTF-8), nor an OSC's BEL; other kinds keep theirs.
  const char kind = kKinds[(options & 7) % 5];
  const std::string ends_inside = kind == ']' ? "\x1b\xC2\x07" : "\x1b\xC2";
  const std::string inside = Without(in.Text(inside_size), std::string(1, kMarker) + ends_inside);
  const std::string after = Without(in.Rest(), std::string(1, kMarker));
  const bool c1 = (options & 8) != 0;
  const std::string open =
      c1 ? std::string{'\xC2', static_cast<char>(kind + 0x40)} : std::string{'\x1b', kind};
  static const std::string kTerminators[] = {"\x1b\\", "\x07", "\xC2\x9C", ""};
  const std::string diz =
      before + open + kMarker + inside + kMarker + kTerminators[(options >> 4) & 3] + after;
  // The C1 forms are controls only in UTF-8 text; elsewhere they are letters.
  if (c1 && !ReadsAsUtf8(diz)) return;
  const std::string d = DizDescription(diz);
  ExpectDescriptionShape(d);
  Expect(d.find(kMarker) == std::string::npos, "text of a control string in a description");
}

inline void CheckDizText(const uint8_t* data, size_t size) {
  CheckControlStringLeavesNoText(data, size);
  const std::string_view diz = AsText(data, size);
  const std::string d = DizDescription(diz);
  ExpectDescriptionShape(d);
  if (!ReadsAsUtf8(d)) {
    ExpectEqual<std::string>(DizDescription(d), d, "the description converted again", diz);
  }
  bool plain = true;
  for (char c : diz) {
    plain = plain && (c == ' ' || c == '\r' || c == '\n' || (c >= '0' && c <= '9') ||
                      (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
  }
  if (plain) ExpectEqual<std::string>(d, PlainDescription(diz), "a plain text's description", diz);
}

}  // namespace tovra::fuzz

#endif  // TOVRA_FUZZ_CHECKS_DIZ_TEXT_CHECK_H_
