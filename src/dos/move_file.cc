/*
 * Tries one atomic rename first and falls back to a hard link plus an unlink, two steps between
 * which the file has both names.
 */
#include "dos/move_file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace tovra {

int MoveWithoutReplacing(int from_dir, const std::string& from, const std::string& to,
                         bool* by_link) {
  if (by_link != nullptr) *by_link = false;
  long r = syscall(SYS_renameat2, from_dir, from.c_str(), AT_FDCWD, to.c_str(),
                   static_cast<unsigned>(RENAME_NOREPLACE));
  if (r == 0) return 0;
  int err = errno;
  // EINVAL: the file system does not know the flag; ENOSYS: nor the kernel.
  if (err == EINVAL || err == ENOSYS) {
    if (by_link != nullptr) *by_link = true;
    return MoveByLink(from_dir, from, to);
  }
  return err;
}

int MoveByLink(int from_dir, const std::string& from, const std::string& to) {
  // The link comes before the unlink, so the file keeps at least one name throughout.
  if (linkat(from_dir, from.c_str(), AT_FDCWD, to.c_str(), 0) != 0) return errno;
  if (unlinkat(from_dir, from.c_str(), 0) != 0) {
    // Saved now, since taking the link back may overwrite errno.
    int err = errno;
    unlink(to.c_str());
    return err;
  }
  return 0;
}

}  // namespace tovra
