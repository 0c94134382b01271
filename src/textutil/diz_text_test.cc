/*
 * Feeds raw description texts to DizDescription from one table and compares the single line that
 * comes back. The rows go from frames, escape sequences and colour codes over line ends and
 * character sets to decoration and the 78-character cut. Every row then passes two checks that
 * need no expected text: the result fits kDizDescriptionWidth, and a second pass leaves it
 * unchanged.
 */
#include "textutil/diz_text.h"

#include <gtest/gtest.h>

#include <string>

namespace tovra {
namespace {

TEST(DizDescriptionTest, Texts) {
  // Some literals are split in two because a hex escape takes in every hex digit after it: "\x9D"
  // followed directly by "0;x" would be read as \x9D0, which does not fit a byte. Keep the split
  // when editing a row.
  static const struct {
    const char* name;
    // The rows expect high bytes to be read as UTF-8 when the whole text is valid UTF-8, otherwise
    // as code page 437. So \xC2\x9D after \xC3\xA9 opens a control string, while a bare \x9D stays
    // a letter.
    std::string diz;
    // Written in code page 437: \xC3\xA9 comes out as \x82. A letter that set lacks falls back to
    // its base letter, as \xC3\x80 to A, and Cyrillic letters, which have none, are dropped.
    std::string description;
  } kCases[] = {
      {"box art",
       "\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xBB\r\n"
       "\xBA Cool Game v1.0 \xBA\r\n"
       "\xBA\xB0\xB1\xB2\xDB by Someone \xDB\xB2\xB1\xB0\xBA\r\n"
       "\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xBC\r\n",
       "Cool Game v1.0 by Someone"},
      {"box characters stand between words", "Cool\xB3Game\xC4\xC4Now", "Cool Game Now"},
      {"ansi colours", "\x1b[1;33mCool\x1b[0m \x1b[32;40mGame\x1b[0m v1.0\r\n", "Cool Game v1.0"},
      {"ansi cursor movement is a blank", "Cool\x1b[5CGame\x1b[2;1HNow", "Cool Game Now"},
      {"ansi other escapes",
       "\x1b(BCool \x1b"
       "7Game\x1b",
       "Cool Game"},
      {"ansi sequence broken off", "\x1b[12\rCool", "Cool"},
      {"osc ended by bel", "Cool \x1b]0;pwned\x07Game", "Cool Game"},
      {"osc ended by st", "Cool\x1b]8;;http://x.example/\x1b\\ Game", "Cool Game"},
      {"dcs", "Cool \x1bP1$qm pwned\x1b\\Game", "Cool Game"},
      {"apc", "Cool \x1b_pwned\x1b\\Game", "Cool Game"},
      {"pm", "Cool \x1b^pwned\x1b\\Game", "Cool Game"},
      {"sos", "Cool \x1bXpwned\x1b\\Game", "Cool Game"},
      {"bel ends an osc only", "Cool \x1bPpwned\x07still\x1b\\Game", "Cool Game"},
      {"an unended control string runs to the end", "Cool \x1b]0;pwned Game\r\n", "Cool"},
      {"another escape ends a control string", "Cool \x1b]0;pwned\x1b[1mGame", "Cool Game"},
      {"utf-8 osc ended by st",
       "Caf\xC3\xA9 \xC2\x9D"
       "0;pwned\xC2\x9CGame",
       "Caf\x82 Game"},
      {"utf-8 osc ended by bel",
       "Caf\xC3\xA9 \xC2\x9D"
       "0;pwned\x07Game",
       "Caf\x82 Game"},
      {"utf-8 dcs ended by esc", "Caf\xC3\xA9 \xC2\x90pwned\x1b\\Game", "Caf\x82 Game"},
      {"utf-8 apc", "Caf\xC3\xA9 \xC2\x9Fpwned\xC2\x9CGame", "Caf\x82 Game"},
      {"utf-8 pm", "Caf\xC3\xA9 \xC2\x9Epwned\xC2\x9CGame", "Caf\x82 Game"},
      {"utf-8 sos", "Caf\xC3\xA9 \xC2\x98pwned\xC2\x9CGame", "Caf\x82 Game"},
      {"utf-8 csi",
       "Caf\xC3\xA9 \xC2\x9B"
       "1;31mGame",
       "Caf\x82 Game"},
      {"cp437 bytes 128 to 159 are letters",
       "Cool \x9D"
       "0;x\x9C \x90"
       "a \x9F",
       "Cool \x9D"
       "0;x\x9C \x90"
       "a \x9F"},
      {"pipe codes", "|14Cool |07Game|15!", "Cool Game!"},
      {"pipe codes brought together", "|1|234Cool", "Cool"},
      {"a bar and one digit is text", "Cool |1 Game|", "Cool |1 Game|"},
      {"ctrl-a codes", "\x01hCool \x01nGame\x01", "Cool Game"},
      {"wwiv and pcboard codes",
       "\x03"
       "1Cool @X1FGame @X0fNow",
       "Cool Game Now"},
      {"ctrl-z ends the text", "Cool Game\x1a and what follows", "Cool Game"},
      {"cr lf lines", "Cool Game\r\nby Someone\r\n\r\nfor DOS\r\n", "Cool Game by Someone for DOS"},
      {"lf-only lines", "Cool Game\nby Someone\n", "Cool Game by Someone"},
      {"cr-only lines", "Cool\rGame", "Cool Game"},
      {"tabs and runs of blanks", "  Cool\t\tGame    v1  ", "Cool Game v1"},
      {"utf-8 letters and punctuation",
       "Caf\xC3\xA9 M\xC3\xBCller \xE2\x80\x9C"
       "Best\xE2\x80\x9D \xE2\x80\x94 2024\xE2\x80\xA6",
       "Caf\x82 M\x81ller \"Best\" - 2024..."},
      {"utf-8 box drawing", "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97 Game \xE2\x96\x88", "Game"},
      {"utf-8 latin letters without a glyph", "\xC3\x80 la carte, S\xC3\xA3o Paulo",
       "A la carte, Sao Paulo"},
      {"utf-8 without any glyph", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 Game", "Game"},
      {"utf-8 byte order mark",
       "\xEF\xBB\xBF"
       "Cool",
       "Cool"},
      {"cp437 letters stay",
       "Caf\x82 M\x81ller \x9B"
       "5 \xE1",
       "Caf\x82 M\x81ller \x9B"
       "5 \xE1"},
      {"not utf-8: bytes are code page 437", "\x82t\x82 \xC3 z", "\x82t\x82 z"},
      {"non-breaking space", "Cool\xFFGame", "Cool Game"},
      {"decoration lines", "-----\r\n=-=-=-=\r\n*** Cool Game ***\r\n.....\r\n", "Cool Game"},
      {"decoration inside words", "Wow!!!! Loading...... ==[Game]== 1+1",
       "Wow! Loading... ==[Game]== 1+1"},
      {"runs shortened", "====[Cool]====", "=[Cool]="},
      {"frame sides", "| Cool Game | || by Me |", "Cool Game by Me"},
      {"short marks stay", "Cool - Game & Co. ?", "Cool - Game & Co. ?"},
      {"all decoration", "\xC9\xCD\xBB\r\n-=-=-=-\r\n\x1b[0m|07\r\n", ""},
      {"empty", "", ""},
      {"ctrl-z first",
       "\x1a"
       "Cool",
       ""},
      {"exactly 78",
       "0123456789 0123456789 0123456789 0123456789 0123456789 0123456789 0123456789 0",
       "0123456789 0123456789 0123456789 0123456789 0123456789 0123456789 0123456789 0"},
      {"over 78: cut at the last word end",
       "0123456789 0123456789 0123456789 0123456789 0123456789 0123456789 0123456789 01",
       "0123456789 0123456789 0123456789 0123456789 0123456789 0123456789 0123456789"},
      {"over 78 over many lines",
       "This is a fine game\r\nwith many levels\r\nand nice music\r\nfor the whole family to "
       "enjoy\r\n",
       "This is a fine game with many levels and nice music for the whole family to"},
      {"a first word over 78 is cut", std::string(100, 'A'), std::string(78, 'A')},
      {"a first word over 78 cut to decoration",
       [] {
         // Forty pairs make 80 characters and the A is the 81st, so the cut at 78 leaves 39 pairs
         // of pure decoration. The empty result shows that decoration has to be dropped after the
         // cut too.
         std::string word;
         for (int i = 0; i < 40; ++i) word += "-=";
         return word + "A";
       }(),
       ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string got = DizDescription(c.diz);
    EXPECT_EQ(got, c.description);
    // The row of exactly 78 characters keeps the constant from going below 78. With one digit more
    // the text has 79, and the cut goes back to the word end at 76.
    EXPECT_LE(got.size(), kDizDescriptionWidth);
    // Catches a clean-up that stops halfway: in "|1|234Cool" taking out |23 leaves |14Cool, a code
    // again, which has to go as well. Runs already shortened, such as the three dots after
    // Loading, must not shrink further.
    EXPECT_EQ(DizDescription(got), got);
  }
}

}  // namespace
}  // namespace tovra
