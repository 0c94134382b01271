#include "textutil/day_number.h"

#include <algorithm>
#include <cstdint>

namespace tovra {
namespace {

// The length of month m in a common year at index m; index 0 is never summed.
constexpr uint8_t kDaysPerMonth[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

constexpr int kFirstYear = 1985;

int FullYear(int year) { return year < 1900 ? year + 1900 : year; }

}  // namespace

bool IsLeapYear(int16_t year) {
  int y = FullYear(year);
  return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

uint16_t DaysBeforeMonth(int16_t month, int16_t year) {
  int last = std::min<int>(month - 1, 12);  // never past the table
  unsigned days = 0;
  for (int m = 1; m <= last; ++m) days += kDaysPerMonth[m];
  if (month > 2 && IsLeapYear(year)) ++days;
  return static_cast<uint16_t>(days);
}

uint16_t DateToDayNumber(int16_t month, int16_t day, int16_t year) {
  int full = FullYear(year);
  if (full < kFirstYear) return 0;
  int64_t total = 0;
  for (int y = kFirstYear; y < full; ++y) total += IsLeapYear(static_cast<int16_t>(y)) ? 366 : 365;
  total += DaysBeforeMonth(month, static_cast<int16_t>(full));
  total += day - 1;
  return static_cast<uint16_t>(static_cast<uint64_t>(total) & 0xFFFF);
}

}  // namespace tovra
