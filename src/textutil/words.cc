/*
 * Finds, counts and copies words separated by blanks, and changes the case of ASCII letters.
 * Positions are 1-based, which leaves 0 free to mean "no such word". ExtractWords builds on the
 * two word-start searches, and ProperName on LowerCase.
 */
#include "textutil/words.h"

namespace tovra {
namespace {

constexpr char kBlank = ' ';

// The cut keeps positions and counts within the 8 bits they are returned in.
std::string_view Cut(std::string_view text) { return text.substr(0, kMaxTextLength); }

// The character at 1-based position `pos` (1 <= pos <= text.size()).
char At(std::string_view text, size_t pos) { return text[pos - 1]; }

}  // namespace

uint8_t WordStart(uint8_t n, std::string_view text) { return WordStartFrom(1, n, text); }

uint8_t WordStartFrom(uint8_t start, uint8_t n, std::string_view text) {
  text = Cut(text);
  if (start == 0) start = 1;
  if (text.empty() || n == 0 || start > text.size()) return 0;
  // Starting as if after a blank makes a start inside a word count the rest of that word as word
  // 1.
  bool between_words = true;
  unsigned counter = 0;
  for (size_t pos = start; pos <= text.size(); ++pos) {
    if (At(text, pos) != kBlank) {
      if (between_words) {
        between_words = false;
        if (++counter == n) return static_cast<uint8_t>(pos);
      }
    } else {
      between_words = true;
    }
  }
  return 0;
}

uint8_t WordCount(std::string_view text) {
  text = Cut(text);
  unsigned count = 0;
  // The test for position 1 comes first because there is no character before it to look at.
  for (size_t pos = 1; pos <= text.size(); ++pos) {
    if (At(text, pos) != kBlank && (pos == 1 || At(text, pos - 1) == kBlank)) ++count;
  }
  return static_cast<uint8_t>(count);
}

std::string ExtractWords(std::string_view text, uint8_t n, uint8_t count) {
  text = Cut(text);
  if (text.empty() || count == 0) return {};
  size_t p1 = WordStart(n, text);
  if (p1 == 0) return {};
  // Counted from p1, word n is the first, so word count + 1 is the one after the last wanted. For
  // "a bb  c" with n = 1 and count = 2, p2 is 7 and steps back to 4, giving "a bb". A count of 255
  // wraps to 0, finds no word and so takes the rest of the text.
  size_t p2 = WordStartFrom(static_cast<uint8_t>(p1), static_cast<uint8_t>(count + 1), text);
  if (p2 != 0) {
    // p2 starts word n + count, which lies after p1: step back to the last
    // character of word n + count - 1 (p1 itself is a non-blank).
    do {
      --p2;
    } while (At(text, p2) == kBlank);
  } else {
    // With no later word the result runs to the end of the text, trailing blanks included.
    p2 = text.size();
  }
  return std::string(text.substr(p1 - 1, p2 - p1 + 1));
}

std::string LowerCase(std::string_view text) {
  std::string result(Cut(text));
  for (char& c : result) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return result;
}

std::string ProperName(std::string_view text) {
  std::string result = LowerCase(text);
  bool word_start = true;
  for (char& c : result) {
    // Digits and punctuation leave word_start as it is: "3com" becomes "3Com", but "o'neil"
    // becomes "O'neil".
    if (c >= 'a' && c <= 'z') {
      if (word_start) {
        c = static_cast<char>(c - 32);
        word_start = false;
      }
    } else if (c == kBlank) {
      word_start = true;
    }
  }
  return result;
}

}  // namespace tovra
