/*
 * Checks the word and case routines by running them over tables of texts and expected results,
 * with a separate test for texts beyond the 255-character limit. The loops put the row's text, and
 * where there are any its numbers, into a SCOPED_TRACE, so a failed EXPECT names its row while the
 * later rows still run. The rows share no state, so new ones can go in any order.
 */
#include "textutil/words.h"

#include <gtest/gtest.h>

#include <string>

namespace tovra {
namespace {

TEST(WordsTest, WordStart) {
  // A run of blanks separates words just as one blank does: in "abc   def" the blanks fill
  // positions 4 to 6, so word 2 starts at 7.
  static const struct {
    uint8_t n;
    std::string text;
    uint8_t want;
  } cases[] =
      {
          {1, "  abc", 3},     {2, "  abc", 0},    {1, "", 0},
          {0, "abc", 0},       {1, "abc def", 1},  {2, "abc def", 5},
          {2, "abc   def", 7}, {3, "abc def ", 0},  // no word after the trailing blank
          {1, "    ", 0},      {2, "a\tb c", 5},    // a tab is a word character
          {3, "a b c", 5},
      };
  for (const auto& c : cases) {
    // std::to_string takes the 8-bit number as an int and prints its digits; appended directly, it
    // would go in as a character code.
    SCOPED_TRACE("n=" + std::to_string(c.n) + " text='" + c.text + "'");
    EXPECT_EQ(WordStart(c.n, c.text), c.want);
  }
}

TEST(WordsTest, WordStartFrom) {
  // Word numbers count from `start`, but results are positions in the whole text: from 3 in "abcde
  // fg", "cde" is word 1 and "fg" word 2, at 7.
  static const struct {
    uint8_t start, n;
    std::string text;
    uint8_t want;
  } cases[] = {
      {3, 1, "abcde fg", 3},  // counts from the middle of a word
      {3, 2, "abcde fg", 7}, {6, 1, "abcde fg", 7},
      {8, 1, "abcde fg", 8}, {9, 1, "abcde fg", 0},  // past the end
      {2, 1, "a ", 0},       {0, 1, "  ab", 3},      // start 0 is taken as 1
      {0, 2, "ab cd", 4},    {1, 0, "ab", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("start=" + std::to_string(c.start) + " n=" + std::to_string(c.n) + " text='" +
                 c.text + "'");
    EXPECT_EQ(WordStartFrom(c.start, c.n, c.text), c.want);
  }
}

TEST(WordsTest, WordCount) {
  static const struct {
    std::string text;
    uint8_t want;
  } cases[] = {
      {"", 0},       {"   ", 0},   {" a  b ", 2},
      {"a", 1},      {"a b c", 3}, {"\r\n", 1},  // CR and LF are word characters
      {"x\x1Ay", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("text='" + c.text + "'");
    EXPECT_EQ(WordCount(c.text), c.want);
  }
}

TEST(WordsTest, ExtractWords) {
  // Blanks after the chosen words are dropped only when another word follows them: from "a b c "
  // word 2 gives "b", while word 3, the last, gives "c " with its blank.
  static const struct {
    std::string text;
    uint8_t n, count;
    std::string want;
  } cases[] = {
      {"a b  c d", 2, 2, "b  c"},
      {"a b c", 4, 1, ""},
      {"", 1, 1, ""},
      {"KEY = value", 3, 1, "value"},
      {"KEY = value   ", 3, 1, "value   "},  // runs to the end: trailing blanks kept
      {"  lead word", 1, 1, "lead"},
      {"  lead word", 1, 2, "lead word"},
      {"a b c", 1, 255, "a b c"},  // count + 1 wraps to 0: to the end
      {"a b c ", 2, 1, "b"},
      {"a b c ", 3, 1, "c "},
      {"a b c", 1, 0, ""},  // count 0 chooses no word
      {"a b c", 0, 1, ""},
      {"one", 1, 1, "one"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("text='" + c.text + "' n=" + std::to_string(c.n) +
                 " count=" + std::to_string(c.count));
    EXPECT_EQ(ExtractWords(c.text, c.n, c.count), c.want);
  }
}

TEST(WordsTest, LongTextsAreCutTo255) {
  // The text has 259 characters, and its only word within the limit is cut after one letter, so
  // ExtractWords gives "a" and not "ab". Position 255 is also the largest an 8-bit result can
  // hold.
  std::string text(254, ' ');
  text += "ab cd";  // position 255 holds "a"; the rest lies past the cut
  EXPECT_EQ(WordCount(text), 1);
  EXPECT_EQ(WordStart(1, text), 255);
  EXPECT_EQ(WordStart(2, text), 0);
  EXPECT_EQ(ExtractWords(text, 1, 1), "a");
  EXPECT_EQ(LowerCase(std::string(300, 'A')), std::string(255, 'a'));
  EXPECT_EQ(ProperName(std::string(300, 'b')).size(), 255u);
}

TEST(WordsTest, LowerCaseAndProperName) {
  // In "1st" the digit is passed over and the "s" raised, while the letter after an apostrophe or
  // a hyphen stays small because the word's first letter has already been found. The characters @,
  // [ and ` stand right beside the letter ranges, so a range test that is off by one would change
  // them.
  static const struct {
    std::string text, lower, proper;
  } cases[] = {
      {"JOHN O'BRIEN", "john o'brien", "John O'brien"},
      {"1st STREET", "1st street", "1St Street"},
      {"  mary-ann", "  mary-ann", "  Mary-ann"},
      {"", "", ""},
      {"a  b\tc", "a  b\tc", "A  B\tc"},  // only the blank starts a word
      {"\x80\xC4\xE9 zZ[`@", "\x80\xC4\xE9 zz[`@", "\x80\xC4\xE9 Zz[`@"},
      {"MIXED case", "mixed case", "Mixed Case"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("text='" + c.text + "'");
    EXPECT_EQ(LowerCase(c.text), c.lower);
    EXPECT_EQ(ProperName(c.text), c.proper);
  }
}

}  // namespace
}  // namespace tovra
