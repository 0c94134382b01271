// What the folded look-ups of a run know of each directory, so that a large
// upload directory is listed once per run, not once per file, on every file
// system (docs/directory-views.md).
//
// A name is looked for with its ASCII letters folded ("game.zip" finds
// GAME.ZIP); a new name counts as taken when any name of its directory
// equals it so. Listing the directory for each file would cost its size
// times the files moved. Instead each directory gets, on its first folded
// look-up, a view: the 32-bit hashes of its folded names. A name whose
// hash the view lacks is surely not there, so the common case, a new name,
// needs no listing; a name it may hold is looked for in a fresh listing,
// which also gives its spelling.
//
// A view is trusted while the directory's change time (statx, forced past
// any attribute cache) is the one it was made at: every name made in or
// taken from a directory moves its change time. A change time within the
// file system's timestamp granularity of the listing's start is taken as
// moved, since another change in that same tick would not move it again.
// The run's own changes go through Change, which adds the name made and
// takes the change time after it as the view's own.
#ifndef TOVRA_DOS_DIRECTORY_VIEWS_H_
#define TOVRA_DOS_DIRECTORY_VIEWS_H_

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tovra {

/// What a directory's change time tells, on the file system that holds it.
struct DirectoryClock {
  /// Its directories' change times move with their entries (not so on
  /// /proc and /sys, whose entries come and go unstamped): else every
  /// look-up lists afresh.
  bool stamps_changes = true;
  /// Its directories are opened afresh to be looked at, so that the
  /// client revalidates what it holds of them (NFS, SMB).
  bool open_afresh = false;
  /// Its change times come from another clock than this machine's (a file
  /// server, a FUSE daemon): they are trusted only once they lie this far
  /// behind this machine's clock, in nanoseconds, beyond their granularity.
  int64_t other_clock_ns = 0;
};

/// The clock of the file system that holds the host directory `dir`.
DirectoryClock DirectoryClockOf(const std::string& dir);

class DirectoryViews {
 public:
  /// This machine's clock as the kernel stamps files with it, in
  /// nanoseconds since 1970 (CLOCK_REALTIME_COARSE).
  using CoarseClock = int64_t (*)();
  static int64_t CoarseNow();

  /// `keep`: keep what each listing found while the directory's change time
  /// allows; false: list afresh at every look-up. `now`: the coarse clock
  /// (another for tests).
  explicit DirectoryViews(bool keep = true, CoarseClock now = &CoarseNow)
      : keep_(keep), now_(now) {}
  DirectoryViews(const DirectoryViews&) = delete;
  DirectoryViews& operator=(const DirectoryViews&) = delete;

  /// The name of the directory at the host path `dir` that equals `name`
  /// with letters folded, the first in byte order of several. Returns 0 and
  /// sets `found`, ENOENT, or the errno of a listing that failed.
  int Find(const std::string& dir, std::string_view name, std::string* found);

  /// Makes a change of the entries of the host directory `dir` by calling
  /// `change` (which returns 0 or an errno, returned here): `made` is the
  /// name it makes there, if any. The view of `dir` takes the name in, and
  /// the change time after the change as its own, when nothing else changed
  /// the directory since its last look-up. A directory without a view is
  /// not looked at (unless `after_others`). With `after_others`, the change
  /// is made only once the directory's last change by another program lies
  /// in a past tick of its timestamps, so that the other program's view
  /// sees this change move the change time (a wait of at most one tick,
  /// and only when another program changed the directory within it).
  int Change(const std::string& dir, std::string_view made, bool after_others,
             const std::function<int()>& change);

  /// Notes that the run has just made the directory `dir`: its change
  /// time, that of its making, is the run's own.
  void Made(const std::string& dir);

  /// Listings made so far (for tests and the benchmark).
  int64_t listings() const { return listings_; }

 private:
  // A directory as statx shows it: its identity and change time.
  struct Stamp {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t changed_ns = 0;
    int64_t size = 0;  // its size in bytes (a bound of the names it holds), not compared
    bool operator==(const Stamp& o) const {
      return device == o.device && inode == o.inode && changed_ns == o.changed_ns;
    }
  };
  struct View {
    DirectoryClock clock;
    bool trusted = false;         // it holds every name while the stamp stays
    Stamp stamp;                  // the directory's when the view was made or last changed
    std::vector<uint32_t> names;  // the hashes of the folded names listed, sorted
    std::vector<uint32_t> made;   // those of the names the run made since
  };

  // The clock of the directory's file system, told once a run.
  const DirectoryClock& ClockOf(const std::string& dir);
  // Lists `dir` into a new view: finds `name` in it.
  int List(const std::string& dir, std::string_view name, std::string* found);
  // The directory's stamp now; 0 or the errno.
  int StampOf(const std::string& dir, const View& view, Stamp* stamp) const;
  // Whether a change time seen when this machine's coarse clock read
  // `now_ns` could still be shared by a change made after that.
  static bool InItsTick(const View& view, int64_t changed_ns, int64_t now_ns);
  // Waits until a change made now would move the change time `before`
  // of the directory, unless that is the run's own last change's.
  void WaitPastOthers(const std::string& dir, const View& view, const Stamp& before);

  bool keep_;
  CoarseClock now_;
  std::map<std::string, View> views_;
  std::map<std::string, DirectoryClock> clocks_;
  // The change time that each directory had right after the run's own
  // last change of it.
  std::map<std::string, int64_t> own_changes_;
  int64_t listings_ = 0;
};

}  // namespace tovra

#endif  // TOVRA_DOS_DIRECTORY_VIEWS_H_
