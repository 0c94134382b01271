// Word and case routines on blank-separated texts.
//
// A text holds at most 255 characters; a longer argument is first cut to its
// first 255. Positions count from 1, word numbers from 1, and positions, word
// numbers and counts are 8-bit. A word is a maximal run of characters other
// than the blank (code 32): tab, CR, LF and every other code are word
// characters. Case changes touch only the letters A-Z and a-z.
#ifndef TOVRA_TEXTUTIL_WORDS_H_
#define TOVRA_TEXTUTIL_WORDS_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace tovra {

/// The longest text the routines handle; longer arguments are cut to it.
inline constexpr size_t kMaxTextLength = 255;

/// The position of the first character of word `n` of `text`, or 0 when the
/// text has fewer than `n` words (or `n` is 0).
uint8_t WordStart(uint8_t n, std::string_view text);

/// Like WordStart, counting words from position `start` on, as if a blank
/// stood just before it: a non-blank at `start` begins word 1 even in the
/// middle of a word. 0 when the text has no such word or `start` lies past
/// its end. A `start` of 0 is taken as 1.
uint8_t WordStartFrom(uint8_t start, uint8_t n, std::string_view text);

/// The number of words of `text`.
uint8_t WordCount(std::string_view text);

/// Words `n` to `n + count - 1` of `text` with the blanks between them as
/// they stand. When the chosen words run to the end of the text (there is no
/// word `n + count`, `count + 1` counted in 8 bits), the result runs to the
/// end, trailing blanks included. Empty when the text has fewer than `n`
/// words, or when `count` is 0.
std::string ExtractWords(std::string_view text, uint8_t n, uint8_t count);

/// `text` with A-Z turned into a-z.
std::string LowerCase(std::string_view text);

/// `text` in lower case with the first letter a-z of each word in upper
/// case, even when digits or punctuation come before it in the word.
std::string ProperName(std::string_view text);

}  // namespace tovra

#endif  // TOVRA_TEXTUTIL_WORDS_H_
