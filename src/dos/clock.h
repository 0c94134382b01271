// The local date and time, apart from the file services, for what needs
// nothing else of the system.
#ifndef TOVRA_DOS_CLOCK_H_
#define TOVRA_DOS_CLOCK_H_

namespace tovra {

/// Local date and time.
struct LocalTime {
  int year = 1985;  // full year, e.g. 1995
  int month = 1;    // 1 to 12
  int day = 1;      // 1 to 31
  int hour = 0;     // 0 to 23
  int minute = 0;   // 0 to 59
  int second = 0;   // 0 to 59
};

class Clock {
 public:
  Clock() = default;
  Clock(const Clock&) = delete;
  Clock& operator=(const Clock&) = delete;
  virtual ~Clock() = default;

  /// The local date and time. The console break is noticed at a reading.
  virtual LocalTime Now() = 0;
};

}  // namespace tovra

#endif  // TOVRA_DOS_CLOCK_H_
