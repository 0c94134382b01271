// Reference word routines, written apart from the program's: each text is
// first cut into the spans of its words, and every answer is read off the
// spans.
#ifndef TOVRA_FUZZ_REFERENCE_WORDS_H_
#define TOVRA_FUZZ_REFERENCE_WORDS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::fuzz {

inline constexpr size_t kRefMaxText = 255;

struct WordSpan {
  size_t begin;  // index of the first character
  size_t end;    // one past the last character
};

/// The words of `text` (not cut): maximal runs of characters other than
/// the blank.
inline std::vector<WordSpan> WordSpans(std::string_view text) {
  std::vector<WordSpan> spans;
  size_t i = 0;
  while (true) {
    size_t begin = text.find_first_not_of(' ', i);
    if (begin == std::string_view::npos) break;
    size_t end = text.find(' ', begin);
    if (end == std::string_view::npos) end = text.size();
    spans.push_back({begin, end});
    i = end;
  }
  return spans;
}

inline std::string_view RefCut(std::string_view text) { return text.substr(0, kRefMaxText); }

/// The 1-based position where word `n` begins when words are counted from
/// position `start` (0 taken as 1), or 0.
inline unsigned RefWordStartFrom(unsigned start, unsigned n, std::string_view text) {
  text = RefCut(text);
  if (start == 0) start = 1;
  if (n == 0 || start > text.size()) return 0;
  std::vector<WordSpan> spans = WordSpans(text.substr(start - 1));
  if (n > spans.size()) return 0;
  return static_cast<unsigned>(start + spans[n - 1].begin);
}

inline unsigned RefWordCount(std::string_view text) {
  return static_cast<unsigned>(WordSpans(RefCut(text)).size());
}

/// Words `n` to `n + count - 1`; to the end of the text, trailing blanks
/// included, when there is no word `n + count` (`count + 1` taken in 8 bits).
inline std::string RefExtractWords(std::string_view text, unsigned n, unsigned count) {
  text = RefCut(text);
  std::vector<WordSpan> spans = WordSpans(text);
  if (count == 0 || n == 0 || n > spans.size()) return {};
  size_t begin = spans[n - 1].begin;
  unsigned next = (count + 1) & 0xFF;  // the word after the chosen ones, counted from word n
  if (next != 0 && n - 1 + next <= spans.size()) {
    return std::string(text.substr(begin, spans[n - 1 + next - 2].end - begin));
  }
  return std::string(text.substr(begin));
}

inline std::string RefLowerCase(std::string_view text) {
  std::string out(RefCut(text));
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c | 0x20);
  }
  return out;
}

/// Lower case, then the first letter a-z in each word upper case.
inline std::string RefProperName(std::string_view text) {
  std::string out = RefLowerCase(text);
  for (const WordSpan& w : WordSpans(out)) {
    for (size_t i = w.begin; i < w.end; ++i) {
      if (out[i] >= 'a' && out[i] <= 'z') {
        out[i] = static_cast<char>(out[i] & ~0x20);
        break;
      }
    }
  }
  return out;
}

}  // namespace tovra::fuzz

#endif  // TOVRA_FUZZ_REFERENCE_WORDS_H_
