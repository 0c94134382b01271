/*
 * Holds the number routines to tables of texts and values: writing, reading at both widths,
 * telling 0 from no number, the cut to 255 characters and the way there and back. One reading
 * serves both widths, so each row states the two results side by side.
 */
#include "textutil/numbers.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace tovra {
namespace {

TEST(NumbersTest, IntToText) {
  static const struct {
    int32_t v;
    std::string want;
  } cases[] = {
      {0, "0"},
      {65535, "65535"},
      {-5, "-5"},
      {7, "7"},
      {1000, "1000"},
      {INT32_MAX, "2147483647"},
      {INT32_MIN, "-2147483648"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(IntToText(c.v), c.want);
  }
}

TEST(NumbersTest, TextToIntAndLongInt) {
  static const struct {
    std::string text;
    // The low 16 bits of want32: 2147483647 is $7FFFFFFF, whose low half $FFFF gives -1, and
    // -2147483647 is $80000001, which gives 1.
    int16_t want16;
    int32_t want32;
  } cases[] = {
      {"12", 12, 12},
      {" 12", 12, 12},
      {"12 ", 0, 0},
      {"+7", 7, 7},
      {"-", 0, 0},
      {"+", 0, 0},
      {"", 0, 0},
      {"   ", 0, 0},
      {"1.5", 0, 0},
      {"$1F", 31, 31},
      {"$1f", 31, 31},
      {"$", 0, 0},
      {"-$10", -16, -16},
      {"$FFFF", -1, 65535},
      {"$FFFFFFFF", -1, -1},
      {"$100000000", 0, 0},  // does not fit 32 bits
      {"$000000000001", 1, 1},
      {"40000", -25536, 40000},
      {"65536", 0, 65536},
      {"-32768", -32768, -32768},
      {"32767", 32767, 32767},
      {"2147483647", -1, 2147483647},
      {"2147483648", 0, 0},
      {"-2147483647", 1, -2147483647},
      {"-2147483648", 0, 0},  // the magnitude limit holds for either sign
      {"-$80000000", 0, INT32_MIN},
      {"99999999999999999999", 0, 0},
      {"00000000000000000042", 42, 42},
      {"\t12", 0, 0},  // only blanks are skipped
      {"1 2", 0, 0},
      {"--1", 0, 0},
      {"+-1", 0, 0},
      {"- 1", 0, 0},
      {"$ 1", 0, 0},
      {"$G", 0, 0},
      {"12a", 0, 0},
      {"0x10", 0, 0},
  };
  for (const auto& c : cases) {
    // The quotes make leading and trailing blanks visible in a failure.
    SCOPED_TRACE("text='" + c.text + "'");
    EXPECT_EQ(TextToInt(c.text), c.want16);
    EXPECT_EQ(TextToLongInt(c.text), c.want32);
  }
}

TEST(NumbersTest, IsNumberTellsZeroFromNoNumber) {
  // TextToInt gives 0 for "-$80000000" as well, since its low 16 bits are zero, yet it is a
  // number.
  for (std::string text : {"0", " 0", "-0", "+00", "$0", "12", "$FFFFFFFF", "-$80000000"}) {
    EXPECT_TRUE(IsNumber(text)) << text;
  }
  for (std::string text : {"", " ", "0 ", "abc", "1.5", "2147483648", "$", "- 1", "\t0", "y"}) {
    EXPECT_FALSE(IsNumber(text)) << text;
  }
}

TEST(NumbersTest, TextIsCutTo255First) {
  // 253 blanks and "12" make exactly 255 characters, so both digits survive the cut.
  std::string text(253, ' ');
  EXPECT_EQ(TextToInt(text + "12"), 12);
  EXPECT_EQ(TextToInt(text + "12x"), 12);  // the "x" lies past the cut
}

TEST(NumbersTest, RoundTripsThroughText) {
  // INT32_MIN is left out because its text, "-2147483648", is over the magnitude limit and reads
  // as 0.
  for (int32_t v : {0, 1, -1, 9, 10, 99, 100, 32767, -32768, 65535, 123456789, -987654321}) {
    SCOPED_TRACE(v);
    EXPECT_EQ(TextToLongInt(IntToText(v)), v);
  }
}

}  // namespace
}  // namespace tovra
