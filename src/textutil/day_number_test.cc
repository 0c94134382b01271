/*
 * Checks the day count three ways: fixed dates with their results, two-digit years against their
 * full forms, and a walk over consecutive days. The leap-year rule and the month sum have tables
 * of their own, so a failure there shows which part of the count went wrong.
 */
#include "textutil/day_number.h"

#include <gtest/gtest.h>

#include <string>

namespace tovra {
namespace {

std::string Date(int month, int day, int year) {
  return std::to_string(month) + "/" + std::to_string(day) + "/" + std::to_string(year);
}

// 30 February 1992 counts 2556 days up to the year, 31 for January and 29 more, which makes 2616,
// the same as 1 March. The rows for 2074 and 2164 sit where a signed and an unsigned 16-bit count
// would turn over.
TEST(DayNumberTest, WorkedDates) {
  static const struct {
    int16_t month, day, year;
    uint16_t want;
  } cases[] = {
      {1, 1, 1985, 0},      {12, 31, 1985, 364},  {1, 1, 1986, 365},   {2, 29, 1988, 1154},
      {3, 1, 1988, 1155},   {7, 15, 1993, 3117},  {1, 1, 2000, 5478},  {3, 1, 2000, 5538},
      {9, 18, 2074, 32767}, {9, 19, 2074, 32768}, {6, 6, 2164, 65535}, {6, 7, 2164, 0},
      {2, 28, 2100, 42061}, {3, 1, 2100, 42062},  {2, 30, 1992, 2616}, {3, 1, 1992, 2616},
      {12, 31, 1984, 0},    {6, 15, 1900, 0},     {1, 1, -32768, 0},   {2, 1, 92, 2587},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Date(c.month, c.day, c.year));
    EXPECT_EQ(DateToDayNumber(c.month, c.day, c.year), c.want);
  }
}

TEST(DayNumberTest, TwoDigitYearsCountInThe1900s) {
  static const struct {
    int16_t two_digit, full;
  } cases[] = {{92, 1992}, {85, 1985}, {5, 1905}, {99, 1999}, {0, 1900}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.two_digit);
    // For 5 and 0 both sides are 0, since 1905 and 1900 lie before 1985; the leap-year check still
    // tells 1900 from a plain year 0, which 400 divides.
    EXPECT_EQ(DateToDayNumber(3, 15, c.two_digit), DateToDayNumber(3, 15, c.full));
    EXPECT_EQ(IsLeapYear(c.two_digit), IsLeapYear(c.full));
  }
  EXPECT_EQ(DateToDayNumber(5, 5, 5), 0);
}

TEST(DayNumberTest, LeapYears) {
  static const struct {
    int16_t year;
    bool leap;
  } cases[] = {
      {1988, true},
      {1900, false},
      {2000, true},
      {2100, false},
      {2400, true},
      {1993, false},
      {96, true},
      {0, false},
      {4, true},
      {-4, true} /* 1896 */,
      {-100, false} /* 1800 */,
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.year);
    EXPECT_EQ(IsLeapYear(c.year), c.leap);
  }
}

TEST(DayNumberTest, DaysBeforeMonth) {
  static const struct {
    int16_t month, year;
    uint16_t want;
  } cases[] = {
      {1, 1993, 0},    {2, 1993, 31},      {3, 1993, 59},     {3, 1992, 60}, {2, 1992, 31},
      {12, 1993, 334}, {12, 1992, 335},    {13, 1993, 365},   {0, 1992, 0},  {-7, 1992, 0},
      {14, 1993, 365}, {32767, 1992, 366}, {-32768, 1993, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("month " + std::to_string(c.month) + " of " + std::to_string(c.year));
    EXPECT_EQ(DaysBeforeMonth(c.month, c.year), c.want);
  }
}

TEST(DayNumberTest, ConsecutiveDaysCountOnByOne) {
  // Walk every real date from 1985 to 2164 and check the count steps by one.
  static const int kLength[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // As wide as the result, so it wraps from 65535 to 0 on 7 June 2164 together with the function.
  uint16_t expected = 0;
  for (int16_t year = 1985; year <= 2164; ++year) {
    for (int16_t month = 1; month <= 12; ++month) {
      int length = kLength[month] + (month == 2 && IsLeapYear(year) ? 1 : 0);
      for (int16_t day = 1; day <= length; ++day) {
        // Stops at the first wrong day, since one slip would shift the days after it too.
        ASSERT_EQ(DateToDayNumber(month, day, year), expected) << Date(month, day, year);
        ++expected;
      }
    }
  }
}

}  // namespace
}  // namespace tovra
