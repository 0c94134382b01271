/*
 * Fetches the descriptor's status flags, then makes one write through NonBlocking, which restores
 * them.
 */
#include "dos/non_blocking.h"

#include <unistd.h>

namespace tovra {

ssize_t WriteWithoutWaiting(int fd, const void* buf, size_t n) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return -1;
  return NonBlocking(fd, flags, [&] { return ::write(fd, buf, n); });
}

}  // namespace tovra
