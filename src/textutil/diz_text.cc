#include "textutil/diz_text.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "textutil/cp437.h"
#include "textutil/printable.h"
#include "textutil/utf8.h"

namespace tovra {
namespace {

constexpr char kCtrlA = 1;
constexpr char kCtrlC = 3;
constexpr char kBel = 7;
constexpr char kCtrlZ = 26;
constexpr char kEsc = 27;
constexpr uint8_t kFirstBoxByte = 176;
constexpr uint8_t kLastBoxByte = 223;
constexpr uint8_t kNonBreakingSpace = 255;
// A run of this many of one mark inside a word is decoration.
constexpr size_t kDecorationRun = 3;

uint8_t Byte(char c) { return static_cast<uint8_t>(c); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// ---- UTF-8 to code page 437

/// The code points of `text` when it is valid UTF-8 (no overlong forms, no
/// surrogates, nothing above U+10FFFF); nothing otherwise.
std::optional<std::vector<uint32_t>> CodePoints(std::string_view text) {
  std::vector<uint32_t> out;
  out.reserve(text.size());
  for (size_t i = 0, len; i < text.size(); i += len) {
    int32_t cp = DecodeUtf8(text, i, &len);
    if (cp < 0) return std::nullopt;
    out.push_back(static_cast<uint32_t>(cp));
  }
  return out;
}

// Letters U+00C0 to U+00FF without their accent, for those that code page
// 437 lacks (the others are found in the code page first).
constexpr char kLatin1Base[] = "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYTsaaaaaaaceeeeiiiidnooooo/ouuuuyty";

/// What code page 437 text a code point becomes; empty when none.
std::string Cp437Form(uint32_t cp) {
  if (std::optional<uint8_t> b = Cp437ByteOf(cp)) return std::string(1, static_cast<char>(*b));
  switch (cp) {
    case 0x2018:
    case 0x2019:
    case 0x201A:
    case 0x201B:
    case 0x2032:  // ‘ ’ ‚ ‛ ′
      return "'";
    case 0x201C:
    case 0x201D:
    case 0x201E:
    case 0x2033:  // “ ” „ ″
      return "\"";
    case 0x2010:
    case 0x2011:
    case 0x2012:
    case 0x2013:
    case 0x2014:
    case 0x2015:
    case 0x2212:
      return "-";
    case 0x2026:  // …
      return "...";
    case 0x2022:  // • as the bullet operator ∙
      return "\xF9";
    default:
      break;
  }
  if (cp >= 0xC0 && cp <= 0xFF) return std::string(1, kLatin1Base[cp - 0xC0]);
  return "";
}

// The C1 controls, U+0080 to U+009F: in UTF-8 text they are controls (in
// code page 437 the bytes 128 to 159 are letters). Each becomes its 7-bit
// form, ESC and a byte 64 to 95 (U+009B, CSI, is ESC [), which the codes
// pass then takes out as it takes out those.
constexpr uint32_t kFirstC1 = 0x80;
constexpr uint32_t kLastC1 = 0x9F;

/// `text` in code page 437 when it is UTF-8 and not plain ASCII; else as it is.
std::string FromUtf8(std::string_view text) {
  bool ascii = true;
  for (char c : text) ascii = ascii && Byte(c) < 0x80;
  std::optional<std::vector<uint32_t>> cps;
  if (ascii || !(cps = CodePoints(text))) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (uint32_t cp : *cps) {
    if (cp >= kFirstC1 && cp <= kLastC1) {
      out += kEsc;
      out += static_cast<char>(cp - 0x40);
    } else {
      out += Cp437Form(cp);
    }
  }
  return out;
}

// ---- ANSI sequences and colour codes

/// Appends `c`, then takes out a pipe code (|nn) or a PCBoard code (@Xhh)
/// that now ends `out`; so `out` never holds one, not even one that comes
/// together where another was taken out.
void PushChar(std::string& out, char c) {
  out += c;
  size_t n = out.size();
  if (n >= 3 && out[n - 3] == '|' && IsDigit(out[n - 2]) && IsDigit(out[n - 1])) {
    out.resize(n - 3);
  } else if (n >= 4 && out[n - 4] == '@' && out[n - 3] == 'X' && IsHexDigit(out[n - 2]) &&
             IsHexDigit(out[n - 1])) {
    out.resize(n - 4);
  }
}

/// The final bytes of the ANSI sequences that move the cursor: the text
/// goes on somewhere else, so a word ends there.
bool MovesCursor(char final_byte) {
  switch (final_byte) {
    case 'A':
    case 'B':
    case 'C':
    case 'D':
    case 'E':
    case 'F':
    case 'G':
    case 'H':
    case 'f':
      return true;
    default:
      return false;
  }
}

/// The byte after ESC that opens a control string: DCS (P), SOS (X), OSC
/// (]), PM (^), APC (_).
bool OpensControlString(char c) { return c == 'P' || c == 'X' || c == ']' || c == '^' || c == '_'; }

/// Skips the escape sequence that starts at text[i] (an ESC); returns the
/// index after it and whether it moved the cursor. A sequence broken off by
/// a byte that cannot belong to it ends before that byte.
size_t SkipEscape(std::string_view text, size_t i, bool& moved) {
  moved = false;
  size_t j = i + 1;
  if (j < text.size() && OpensControlString(text[j])) {
    // A control string: its text goes up to the string terminator (ESC and
    // a backslash; for OSC a BEL too), or to the end of the text. Another
    // ESC ends it as well and begins a sequence of its own, as on a
    // terminal.
    const bool osc = text[j] == ']';
    ++j;
    while (j < text.size() && text[j] != kEsc && !(osc && text[j] == kBel)) ++j;
    if (j < text.size() && text[j] == kBel) return j + 1;
    if (j + 1 < text.size() && text[j + 1] == '\\') return j + 2;
    return j;
  }
  if (j < text.size() && text[j] == '[') {
    // CSI: parameter bytes, intermediate bytes, one final byte.
    ++j;
    while (j < text.size() && Byte(text[j]) >= 0x30 && Byte(text[j]) <= 0x3F) ++j;
    while (j < text.size() && Byte(text[j]) >= 0x20 && Byte(text[j]) <= 0x2F) ++j;
    if (j < text.size() && Byte(text[j]) >= 0x40 && Byte(text[j]) <= 0x7E) {
      moved = MovesCursor(text[j]);
      ++j;
    }
    return j;
  }
  // Any other escape: intermediate bytes and one final byte.
  while (j < text.size() && Byte(text[j]) >= 0x20 && Byte(text[j]) <= 0x2F) ++j;
  if (j < text.size() && Byte(text[j]) >= 0x30 && Byte(text[j]) <= 0x7E) ++j;
  return j;
}

/// `text` without its ANSI escape sequences and colour codes.
std::string WithoutCodes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char c = text[i];
    if (c == kEsc) {
      bool moved;
      i = SkipEscape(text, i, moved);
      if (moved) out += ' ';
    } else if (c == kCtrlA) {
      i += 2;
    } else if (c == kCtrlC && i + 1 < text.size() && IsDigit(text[i + 1])) {
      i += 2;
    } else {
      PushChar(out, c);
      ++i;
    }
  }
  return out;
}

// ---- words and decoration

/// A byte that stands between words: blanks, control characters, the
/// box-drawing and block characters and the non-breaking space.
bool IsSeparator(char c) {
  uint8_t b = Byte(c);
  return c == ' ' || IsControlCharacter(c) || (b >= kFirstBoxByte && b <= kLastBoxByte) ||
         b == kNonBreakingSpace;
}

/// Letters and digits, of ASCII and of code page 437 (accented Latin and
/// Greek letters, superscripts); every other character of a word is a mark.
bool IsLetterOrDigit(char c) {
  uint8_t b = Byte(c);
  if (b < 128) return IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  return b <= 0x9A || (b >= 0xA0 && b <= 0xA7) || (b >= 0xE0 && b <= 0xEB) || b == 0xED ||
         b == 0xEE || b == 0xFC || b == 0xFD;
}

bool HasLetterOrDigit(std::string_view word) {
  for (char c : word)
    if (IsLetterOrDigit(c)) return true;
  return false;
}

/// A word that only decorates: no letter or digit, and three or more
/// characters long or made only of vertical bars (a frame's sides).
bool IsDecoration(std::string_view word) {
  if (HasLetterOrDigit(word)) return false;
  return word.size() >= kDecorationRun || word.find_first_not_of('|') == std::string_view::npos;
}

/// `word` with each run of three or more of one mark cut to one (dots to three).
std::string WithoutRuns(std::string_view word) {
  std::string out;
  for (size_t i = 0; i < word.size();) {
    size_t j = i;
    while (j < word.size() && word[j] == word[i]) ++j;
    size_t run = j - i;
    if (run >= kDecorationRun && !IsLetterOrDigit(word[i])) run = word[i] == '.' ? 3 : 1;
    out.append(run, word[i]);
    i = j;
  }
  return out;
}

}  // namespace

std::string DizDescription(std::string_view diz) {
  diz = diz.substr(0, diz.find(kCtrlZ));
  std::string text = WithoutCodes(FromUtf8(diz));

  std::string out;
  for (size_t i = 0; i < text.size();) {
    while (i < text.size() && IsSeparator(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && !IsSeparator(text[i])) ++i;
    if (i == start) break;
    std::string_view word(text.data() + start, i - start);
    if (IsDecoration(word)) continue;
    std::string kept = WithoutRuns(word);

    size_t room = out.empty() ? kDizDescriptionWidth : kDizDescriptionWidth - out.size();
    if (!out.empty()) {
      if (room <= kept.size()) break;  // the blank and the word do not fit
      out += ' ';
    } else if (kept.size() > room) {
      // A first word too long for the field is cut; what is left of it
      // may be no more than decoration.
      kept.resize(room);
      if (IsDecoration(kept)) break;
    }
    out += kept;
  }
  return out;
}

}  // namespace tovra
