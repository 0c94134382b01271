// A Dos for door kit tests: a clock the test sets or lets run, and the
// writes to the standard handles captured. File operations are not served.
#ifndef TOVRA_TESTS_UNIT_FAKE_CLOCK_DOS_H_
#define TOVRA_TESTS_UNIT_FAKE_CLOCK_DOS_H_

#include <functional>
#include <string>
#include <vector>

#include "dos/dos.h"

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

class FakeClockDos : public Dos {
 public:
  /// What the next clock reading returns.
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

  /// What was written to standard output and standard error.
  std::string out;
  std::string err;
  int screen_writes = 0;
  /// Nonzero: every write to a standard handle stops with this error.
  int screen_error = 0;

  FileHandle Open(std::string_view, OpenMode, Site site) override { Unserved(site); }
  size_t Read(FileHandle f, void*, size_t, Site site) override { Unserved(site, f); }
  void Write(FileHandle f, const void* buf, size_t n, Site site) override {
    if (f != 1 && f != 2) Unserved(site, f);
    if (screen_error != 0) RunTimeError(screen_error, site);
    ++screen_writes;
    (f == 1 ? out : err).append(static_cast<const char*>(buf), n);
  }
  void Seek(FileHandle, int64_t, Site site) override { Unserved(site); }
  int64_t Size(FileHandle, Site site) override { Unserved(site); }
  FileStamp Stamp(FileHandle, Site site) override { Unserved(site); }
  FileHandle Create(std::string_view, Site site) override { Unserved(site); }
  void Sync(FileHandle, Site site) override { Unserved(site); }
  void SyncDirectory(std::string_view, Site site) override { Unserved(site); }
  void Truncate(FileHandle, int64_t, Site site) override { Unserved(site); }
  void Close(FileHandle, Site site) override { Unserved(site); }
  ReceivedFile OpenReceived(std::string_view, std::string_view, OpenMode, Site site) override {
    Unserved(site);
  }
  bool MoveReceivedIfFree(FileHandle, std::string_view, Site site) override { Unserved(site); }
  UniqueFd ReadOnlyDescriptor(FileHandle, Site site) override { Unserved(site); }
  std::string ReceivedHostPath(FileHandle, Site site) override { Unserved(site); }
  ProgramPath ResolveProgram(std::string_view) override { return {kFileNotFound, ""}; }
  void EraseReceived(FileHandle, Site site) override { Unserved(site); }
  void Erase(std::string_view, Site site) override { Unserved(site); }
  bool RenameIfFree(std::string_view, std::string_view, Site site) override { Unserved(site); }
  void ReserveName(std::string_view, Site site) override { Unserved(site); }
  bool IsReservedName(std::string_view) override { return false; }
  bool FileExists(std::string_view name) override { return exists ? exists(name) : false; }
  std::vector<std::string> ListDirectory(std::string_view, Site site) override { Unserved(site); }
  void Lock(FileHandle, int64_t, int64_t, Site site) override { Unserved(site); }
  void Unlock(FileHandle, int64_t, int64_t, Site site) override { Unserved(site); }
  FileHandle StandardHandle(int fd) override { return fd; }

  LocalTime Now() override {
    if (++readings > max_readings) RunTimeError(999);
    if (on_reading) on_reading(readings);
    LocalTime reading = now;
    now = AddSeconds(now, seconds_per_reading);
    return reading;
  }

  /// What FileExists answers; empty: nothing exists.
  std::function<bool(std::string_view)> exists;

 private:
  [[noreturn]] static void Unserved(Site site, FileHandle = -1) {
    RunTimeError(kDeviceError, site);
  }
};

}  // namespace tovra

#endif  // TOVRA_TESTS_UNIT_FAKE_CLOCK_DOS_H_
