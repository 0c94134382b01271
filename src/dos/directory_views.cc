#include "dos/directory_views.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "dos/eintr.h"
#include "dos/folded_names.h"

namespace tovra {
namespace {

constexpr int kBitsPerName = 16;  // a false "may hold" about once in 3,000
constexpr int kProbes = 11;
constexpr int64_t kLeastBits = 1024;
// A listing's entries take at least this many bytes of a directory's size
// on the file systems trusted here, so its size over this bounds the count.
constexpr int64_t kLeastEntryBytes = 16;

uint64_t Hash(std::string_view s, uint64_t seed) {
  uint64_t h = 1469598103934665603ull ^ seed;  // FNV-1a
  for (char c : s) {
    h ^= static_cast<uint8_t>(c);
    h *= 1099511628211ull;
  }
  h ^= h >> 33;  // mixed, so that both halves are well spread
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return h;
}

// The filter's size in bits for a directory of `size` bytes.
int64_t BitsFor(int64_t size) {
  int64_t bits = std::max(kLeastBits, size / kLeastEntryBytes * kBitsPerName);
  return (bits + 63) / 64 * 64;
}

// Calls `probe` with each of the filter's kProbes bits for `folded` (word,
// mask), until it returns false; returns whether it never did.
template <typename Probe>
bool ForEachBit(std::string_view folded, size_t words, Probe probe) {
  const uint64_t n = words * 64;
  const uint64_t a = Hash(folded, 0), b = Hash(folded, 0x9E3779B97F4A7C15ull) | 1;
  for (int i = 0; i < kProbes; ++i) {
    uint64_t bit = (a + static_cast<uint64_t>(i) * b) % n;
    if (!probe(bit / 64, uint64_t{1} << (bit % 64))) return false;
  }
  return true;
}

}  // namespace

bool NotifiesEveryChange(const std::string& dir) {
  struct statfs fs;
  if (statfs(dir.c_str(), &fs) != 0) return false;
  switch (static_cast<uint64_t>(fs.f_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0x01021994:  // tmpfs
    case 0x858458F6:  // ramfs
    case 0xF2F52010:  // f2fs
    case 0x3153464A:  // jfs
    case 0x52654973:  // reiserfs
    case 0x2FC12FC1:  // zfs
      return true;
    default:  // NFS, CIFS, FUSE, overlay, and whatever else is not known
      return false;
  }
}

bool DirectoryViews::Filter::MayHold(std::string_view folded) const {
  return ForEachBit(folded, bits.size(),
                    [this](size_t word, uint64_t mask) { return (bits[word] & mask) != 0; });
}

void DirectoryViews::Filter::Add(std::string_view folded) {
  ForEachBit(folded, bits.size(), [this](size_t word, uint64_t mask) {
    bits[word] |= mask;
    return true;
  });
  ++names;
}

DirectoryViews::DirectoryViews(bool watch) {
  // Without inotify (none left to this user, say) every look-up lists.
  if (watch) inotify_.Reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
}

DirectoryViews::~DirectoryViews() = default;

void DirectoryViews::Drain() {
  if (!inotify_.valid() || watched_.empty()) return;
  alignas(struct inotify_event) char buf[16 * 1024];
  for (;;) {
    ssize_t n = RetryOnEintr([&] { return read(inotify_.get(), buf, sizeof buf); });
    if (n <= 0) return;  // EAGAIN: nothing more queued
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const struct inotify_event*>(buf + at);
      at += static_cast<ssize_t>(sizeof(struct inotify_event) + e->len);
      if (e->mask & IN_Q_OVERFLOW) {
        // Events were lost: every filter is made anew at its next use.
        for (auto& [dir, view] : views_) view.fresh = false;
        continue;
      }
      auto w = watched_.find(e->wd);
      if (w == watched_.end()) continue;
      View& view = views_[w->second];
      if (e->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
        // The directory is gone or elsewhere: listed afresh from now on.
        view.watch = -1;
        watched_.erase(w);
        continue;
      }
      if ((e->mask & (IN_CREATE | IN_MOVED_TO)) && e->len > 0 && view.fresh) {
        view.filter.Add(FoldedName(e->name));
        // Too full to say "not there" often: made anew at its next use.
        if (view.filter.names * kBitsPerName >
            2 * static_cast<int64_t>(view.filter.bits.size()) * 64) {
          view.fresh = false;
        }
      }
    }
  }
}

DirectoryViews::View& DirectoryViews::ViewOf(const std::string& dir) {
  auto it = views_.find(dir);
  if (it != views_.end()) return it->second;
  View& view = views_[dir];
  if (inotify_.valid() && NotifiesEveryChange(dir)) {
    int wd =
        inotify_add_watch(inotify_.get(), dir.c_str(),
                          IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
    // A watch that another name of the same directory already holds is
    // left to that one.
    if (wd >= 0 && watched_.emplace(wd, dir).second) view.watch = wd;
  }
  return view;
}

int DirectoryViews::Find(const std::string& dir, std::string_view name, std::string* found) {
  Drain();
  View& view = ViewOf(dir);
  if (view.watch < 0) return List(dir, name, found, nullptr);
  if (!view.fresh) {
    // Watched since before this listing: what it misses, events bring.
    Filter filter;
    int err = List(dir, name, found, &filter);
    if (err != 0 && err != ENOENT) return err;
    view.filter = std::move(filter);
    view.fresh = true;
    return err;
  }
  if (!view.filter.MayHold(FoldedName(name))) return ENOENT;
  return List(dir, name, found, nullptr);
}

int DirectoryViews::List(const std::string& dir, std::string_view name, std::string* found,
                         Filter* into) {
  ++listings_;
  UniqueFd fd(RetryOnEintr([&] { return open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (!fd.valid()) return errno;
  if (into != nullptr) {
    // Sized for the names the directory can hold.
    struct stat st;
    if (fstat(fd.get(), &st) != 0) return errno;
    into->bits.assign(static_cast<size_t>(BitsFor(st.st_size) / 64), 0);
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
    if (into != nullptr) into->Add(FoldedName(entry));
    if (!FoldedEqual(entry, name)) continue;
    if (!any || entry < *found) *found = std::string(entry);
    any = true;
  }
  int err = errno;  // 0 at the end of the listing
  closedir(d);      // a listing's descriptor: nothing to lose at its close
  if (err != 0) return err;
  return any ? 0 : ENOENT;
}

}  // namespace tovra
