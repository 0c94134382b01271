// What another process sees of a file's record lock, for tests.
#ifndef TOVRA_TESTS_UNIT_LOCK_PROBE_H_
#define TOVRA_TESTS_UNIT_LOCK_PROBE_H_

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace tovra {

/// The type of lock that another open file description finds on `length`
/// bytes of the file from `offset` (0: to the end): F_WRLCK while the
/// program holds a lock there, F_UNLCK otherwise.
inline short LockSeenFromOutside(const std::string& host_path, off_t offset = 0,
                                 off_t length = 0) {
  int fd = open(host_path.c_str(), O_RDWR);
  struct flock probe = {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = offset;
  probe.l_len = length;
  fcntl(fd, F_OFD_GETLK, &probe);
  close(fd);
  return probe.l_type;
}

}  // namespace tovra

#endif  // TOVRA_TESTS_UNIT_LOCK_PROBE_H_
