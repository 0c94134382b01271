// A clock for door kit tests: set by the test or let run.
#ifndef TOVRA_TESTS_UNIT_FAKE_CLOCK_H_
#define TOVRA_TESTS_UNIT_FAKE_CLOCK_H_

#include <functional>

#include "dos/clock.h"
#include "dos/stop.h"

namespace tovra {

/// `t` moved on by `seconds` (the date moves by whole days only as far as
/// the day field; the kit reads hours and minutes).
inline LocalTime AddSeconds(LocalTime t, int seconds) {
  long total = ((static_cast<long>(t.day) * 24 + t.hour) * 60 + t.minute) * 60 + t.second + seconds;
  t.second = static_cast<int>(total % 60);
  total /= 60;
  t.minute = static_cast<int>(total % 60);
  total /= 60;
  t.hour = static_cast<int>(total % 24);
  t.day = static_cast<int>(total / 24);
  return t;
}

inline LocalTime At(int hour, int minute, int second = 0) {
  LocalTime t;
  t.year = 1995;
  t.month = 3;
  t.day = 5;
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  return t;
}

class FakeClock : public Clock {
 public:
  /// What the next reading returns.
  LocalTime now = At(10, 0);
  /// Added to `now` after each reading, so that a wait lets time pass.
  int seconds_per_reading = 0;
  /// Called before each reading with its number (1 for the first); it may
  /// change `now`, or what the caller types.
  std::function<void(int reading)> on_reading;
  int readings = 0;
  /// A wait that never ends would read the clock for ever: past this many
  /// readings the clock stops the run with error 999.
  int max_readings = 100000;

  LocalTime Now() override {
    if (++readings > max_readings) RunTimeError(999);
    if (on_reading) on_reading(readings);
    LocalTime reading = now;
    now = AddSeconds(now, seconds_per_reading);
    return reading;
  }
};

}  // namespace tovra

#endif  // TOVRA_TESTS_UNIT_FAKE_CLOCK_H_
