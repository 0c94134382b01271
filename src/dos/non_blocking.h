// Reading and writing a descriptor without waiting, whatever the mode of
// the open file it stands for: an inherited descriptor (a terminal, a pipe
// from the BBS) is shared with other processes, so it keeps its own mode
// and is made non-blocking only for the one call.
#ifndef TOVRA_DOS_NON_BLOCKING_H_
#define TOVRA_DOS_NON_BLOCKING_H_

#include <fcntl.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>

namespace tovra {

/// Runs `io` (a read or write on `fd`) with O_NONBLOCK set; `flags` are the
/// descriptor's status flags (F_GETFL), given back right after the call.
template <typename Io>
ssize_t NonBlocking(int fd, int flags, Io io) {
  if (flags & O_NONBLOCK) return io();
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  ssize_t n = io();
  int saved_errno = errno;
  ::fcntl(fd, F_SETFL, flags);
  errno = saved_errno;
  return n;
}

/// Writes what `fd` takes at once of the `n` bytes; returns the count, or
/// -1 with errno (EAGAIN when it takes nothing now: a full pipe, a terminal
/// stopped with Ctrl-S).
ssize_t WriteWithoutWaiting(int fd, const void* buf, size_t n);

}  // namespace tovra

#endif  // TOVRA_DOS_NON_BLOCKING_H_
