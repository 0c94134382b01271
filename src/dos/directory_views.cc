#include "dos/directory_views.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "dos/eintr.h"
#include "dos/file_system_kind.h"
#include "dos/folded_names.h"
#include "dos/unique_fd.h"

namespace tovra {
namespace {

constexpr int64_t kSecond = 1'000'000'000;
// Change times in whole seconds (a file system that keeps no more, or
// FAT's two) are taken to be this coarse.
constexpr int64_t kWholeSecondStamps = 2 * kSecond;
// How far the clock of a file server (or of whatever a FUSE daemon passes
// on) may be behind this machine's: the nodes of a BBS keep their clocks
// in step (docs/scale-out.md).
constexpr int64_t kOtherClock = kSecond;
// The names a listing is reserved room for, at most, from the directory's
// size before it is read (an entry of a DOS name takes about 24 bytes of it
// on the common file systems; more are made room for as they come).
constexpr int64_t kMostReserved = 1 << 20;
constexpr int64_t kEntryBytes = 24;

uint32_t Hash(std::string_view s) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (char c : s) {
    h ^= static_cast<uint8_t>(c);
    h *= 1099511628211ull;
  }
  h ^= h >> 33;  // mixed, so that every bit depends on every byte
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  return static_cast<uint32_t>(h >> 32);
}

uint32_t FoldedHash(std::string_view name) { return Hash(FoldedName(name)); }

int64_t Nanoseconds(const struct statx_timestamp& t) {
  return int64_t{t.tv_sec} * kSecond + t.tv_nsec;
}

// How far apart two change times of `clock` must lie for the later one to
// be surely another change than the one of the earlier, a change time
// being `changed_ns`.
int64_t Granularity(const DirectoryClock& clock, int64_t changed_ns) {
  return (changed_ns % kSecond == 0 ? kWholeSecondStamps : 1) + clock.other_clock_ns;
}

}  // namespace

int64_t DirectoryViews::CoarseNow() {
  // Asked of the kernel itself: a library that stands in for the clock
  // (the date a test sets) changes no file's times.
  struct timespec t;
  syscall(SYS_clock_gettime, CLOCK_REALTIME_COARSE, &t);
  return int64_t{t.tv_sec} * kSecond + t.tv_nsec;
}

DirectoryClock DirectoryClockOf(const std::string& dir) {
  switch (FileSystemKindOf(dir)) {
    case FileSystemKind::kLocal:
      return {true, false, 0};
    case FileSystemKind::kNetwork:
      return {true, true, kOtherClock};
    case FileSystemKind::kUnstamped:
      return {false, false, 0};
    case FileSystemKind::kOther:
      break;
  }
  return {true, false, kOtherClock};
}

const DirectoryClock& DirectoryViews::ClockOf(const std::string& dir) {
  auto it = clocks_.find(dir);
  if (it == clocks_.end()) it = clocks_.emplace(dir, DirectoryClockOf(dir)).first;
  return it->second;
}

bool DirectoryViews::InItsTick(const View& view, int64_t changed_ns, int64_t now_ns) {
  return changed_ns + Granularity(view.clock, changed_ns) > now_ns;
}

int DirectoryViews::StampOf(const std::string& dir, const View& view, Stamp* stamp) const {
  struct statx sx;
  constexpr unsigned kMask = STATX_TYPE | STATX_INO | STATX_CTIME;
  int r;
  if (view.clock.open_afresh) {
    // Opened afresh, the directory is revalidated with its server, as
    // close-to-open consistency promises.
    UniqueFd fd(
        RetryOnEintr([&] { return open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    if (!fd.valid()) return errno;
    r = statx(fd.get(), "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, kMask | STATX_SIZE, &sx);
  } else {
    r = statx(AT_FDCWD, dir.c_str(), AT_STATX_FORCE_SYNC, kMask | STATX_SIZE, &sx);
  }
  if (r != 0) return errno;
  // A file system that tells no change time cannot vouch for a listing.
  if ((sx.stx_mask & kMask) != kMask || !S_ISDIR(sx.stx_mode)) return ENOTSUP;
  stamp->device = uint64_t{sx.stx_dev_major} << 32 | sx.stx_dev_minor;
  stamp->inode = sx.stx_ino;
  stamp->changed_ns = Nanoseconds(sx.stx_ctime);
  stamp->size = (sx.stx_mask & STATX_SIZE) ? static_cast<int64_t>(sx.stx_size) : 0;
  return 0;
}

int DirectoryViews::Find(const std::string& dir, std::string_view name, std::string* found) {
  auto it = views_.find(dir);
  if (it != views_.end() && it->second.trusted) {
    Stamp now;
    if (StampOf(dir, it->second, &now) == 0 && now == it->second.stamp) {
      // Unchanged since the listing: a name it never held is not there.
      const View& view = it->second;
      const uint32_t h = FoldedHash(name);
      if (!std::binary_search(view.names.begin(), view.names.end(), h) &&
          std::find(view.made.begin(), view.made.end(), h) == view.made.end()) {
        return ENOENT;
      }
    }
  }
  return List(dir, name, found);
}

int DirectoryViews::List(const std::string& dir, std::string_view name, std::string* found) {
  ++listings_;
  auto old = views_.find(dir);
  View view;
  view.clock = ClockOf(dir);
  if (old != views_.end()) views_.erase(old);
  // The stamp is taken before the listing: a name made while the directory
  // is read is in it, or moves the change time past that stamp.
  const int64_t start = now_();
  const bool stamped = keep_ && view.clock.stamps_changes && StampOf(dir, view, &view.stamp) == 0;

  UniqueFd fd(RetryOnEintr([&] { return open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (!fd.valid()) return errno;
  if (stamped) {
    view.names.reserve(static_cast<size_t>(std::min(view.stamp.size / kEntryBytes, kMostReserved)));
  }
  DIR* d = fdopendir(fd.get());
  if (d == nullptr) return errno;
  fd.Release();  // the listing's now, closed with it
  found->clear();
  bool any = false;
  for (;;) {
    errno = 0;
    dirent* e = readdir(d);
    if (e == nullptr) break;
    std::string_view entry(e->d_name);
    if (entry == "." || entry == "..") continue;
    if (stamped) view.names.push_back(FoldedHash(entry));
    if (!FoldedEqual(entry, name)) continue;
    if (!any || entry < *found) *found = std::string(entry);
    any = true;
  }
  int err = errno;  // 0 at the end of the listing
  closedir(d);      // a listing's descriptor: nothing to lose at its close
  if (err != 0) return err;
  if (stamped) {
    std::sort(view.names.begin(), view.names.end());
    // A change time within its tick of the listing's start may be shared
    // by a change the listing missed, unless that change time is the
    // run's own last change's.
    auto own = own_changes_.find(dir);
    view.trusted = !InItsTick(view, view.stamp.changed_ns, start) ||
                   (own != own_changes_.end() && own->second == view.stamp.changed_ns);
    views_.emplace(dir, std::move(view));
  }
  return any ? 0 : ENOENT;
}

void DirectoryViews::WaitPastOthers(const std::string& dir, const View& view, const Stamp& before) {
  auto own = own_changes_.find(dir);
  if (own != own_changes_.end() && own->second == before.changed_ns) return;
  const int64_t past = before.changed_ns + Granularity(view.clock, before.changed_ns);
  // At most one granularity from now, whatever the clocks do meanwhile.
  const int64_t until = std::min(past, now_() + Granularity(view.clock, before.changed_ns));
  for (int64_t now = now_(); now < until; now = now_()) {
    // The coarse clock moves a tick at a time: looked at again soon after.
    const int64_t left = std::max<int64_t>(until - now, 100'000);
    struct timespec pause = {static_cast<time_t>(left / kSecond),
                             static_cast<long>(left % kSecond)};
    nanosleep(&pause, nullptr);
  }
}

void DirectoryViews::Made(const std::string& dir) {
  if (!keep_) return;
  View none;
  none.clock = ClockOf(dir);
  Stamp made;
  if (none.clock.stamps_changes && StampOf(dir, none, &made) == 0) {
    own_changes_[dir] = made.changed_ns;
  }
}

int DirectoryViews::Change(const std::string& dir, std::string_view made, bool after_others,
                           const std::function<int()>& change) {
  auto it = views_.find(dir);
  if (!keep_) return change();
  if (it == views_.end() && !after_others) {
    // No view to keep, and the directory is not looked at: a listing of it
    // made later within the tick of this change is not taken for one
    // resting on the run's own change, and is made again at the next
    // look-up (the directory a move takes a file from has no view while
    // every name in it is found as spelled).
    own_changes_.erase(dir);
    return change();
  }
  View none;
  if (it == views_.end()) none.clock = ClockOf(dir);
  View& view = it != views_.end() ? it->second : none;
  if (!view.clock.stamps_changes) return change();
  Stamp before;
  const bool seen_before = StampOf(dir, view, &before) == 0;
  if (after_others && seen_before) WaitPastOthers(dir, view, before);
  const int err = change();
  // Nothing else may have changed the directory since the view's last
  // look-up: then the view holds every name but this change's.
  const bool current = view.trusted && seen_before && before == view.stamp;
  if (err != 0) {
    if (!current) view.trusted = false;
    return err;
  }
  Stamp after;
  if (StampOf(dir, view, &after) != 0) {
    view.trusted = false;
    return 0;
  }
  own_changes_[dir] = after.changed_ns;
  if (current && after.device == before.device && after.inode == before.inode) {
    view.stamp = after;
    if (!made.empty()) view.made.push_back(FoldedHash(made));
  } else {
    view.trusted = false;
  }
  return 0;
}

}  // namespace tovra
