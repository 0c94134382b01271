#include "dos/folded_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tovra {
namespace {

char Fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// A new descriptor on the directory `path` (relative to `at`), whose
// listing starts at the beginning; or -errno.
int OpenDirectory(int at, const char* path) {
  int fd;
  while ((fd = openat(at, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC)) < 0) {
    if (errno != EINTR) return -errno;
  }
  return fd;
}

// Searches the directory open as `fd` (or -errno), which it closes.
int SearchOpened(int fd, std::string_view name, std::string* found) {
  if (fd < 0) return -fd;
  DIR* d = fdopendir(fd);
  if (d == nullptr) {
    int err = errno;
    close(fd);
    return err;
  }
  found->clear();
  bool any = false;
  for (;;) {
    errno = 0;
    dirent* e = readdir(d);
    if (e == nullptr) break;
    std::string_view entry(e->d_name);
    if (entry == "." || entry == ".." || !FoldedEqual(entry, name)) continue;
    if (!any || entry < *found) *found = std::string(entry);
    any = true;
  }
  int err = errno;  // 0 at the end of the listing
  closedir(d);      // a listing's descriptor: nothing to lose at its close
  if (err != 0) return err;
  return any ? 0 : ENOENT;
}

}  // namespace

bool FoldedEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Fold(a[i]) != Fold(b[i])) return false;
  }
  return true;
}

int SearchFoldedAt(int dir_fd, std::string_view name, std::string* found) {
  return SearchOpened(OpenDirectory(dir_fd, "."), name, found);
}

int SearchFolded(const std::string& dir, std::string_view name, std::string* found) {
  return SearchOpened(OpenDirectory(AT_FDCWD, dir.c_str()), name, found);
}

int FindEntryAt(int dir_fd, std::string_view name, std::string* found) {
  std::string spelled(name);
  struct stat st;
  if (fstatat(dir_fd, spelled.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    *found = std::move(spelled);
    return 0;
  }
  if (errno != ENOENT) return errno;
  return SearchFoldedAt(dir_fd, name, found);
}

}  // namespace tovra
