// Day numbers: the count of days since 1 January 1985 that upload records
// carry in 16 bits.
//
// Years are signed 16-bit; a year below 1900 is read as a two-digit year of
// the 1900s (1900 is added to it).
#ifndef TOVRA_TEXTUTIL_DAY_NUMBER_H_
#define TOVRA_TEXTUTIL_DAY_NUMBER_H_

#include <cstdint>

namespace tovra {

/// True for a leap year of the Gregorian calendar (2000 is one, 2100 not).
bool IsLeapYear(int16_t year);

/// The days of `year` before the first day of `month` (1 to 12). A month
/// below 1 gives 0; a month above 12 counts the whole year, like 13.
uint16_t DaysBeforeMonth(int16_t month, int16_t year);

/// The day number of the date, modulo 65536: 0 for 1 January 1985 and for
/// every earlier date. The day is not checked against the month's length
/// (30 February is 1 March).
uint16_t DateToDayNumber(int16_t month, int16_t day, int16_t year);

}  // namespace tovra

#endif  // TOVRA_TEXTUTIL_DAY_NUMBER_H_
