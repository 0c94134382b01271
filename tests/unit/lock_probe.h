// What another process sees of a file's record lock, for tests.
#ifndef TOVRA_TESTS_UNIT_LOCK_PROBE_H_
#define TOVRA_TESTS_UNIT_LOCK_PROBE_H_

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace tovra {

/// The type of lock that another open file description finds on the file
/// (F_WRLCK while the program holds it, F_UNLCK otherwise).
inline short LockSeenFromOutside(const std::string& host_path) {
  int fd = open(host_path.c_str(), O_RDWR);
  struct flock probe = {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  fcntl(fd, F_OFD_GETLK, &probe);
  close(fd);
  return probe.l_type;
}

}  // namespace tovra

#endif  // TOVRA_TESTS_UNIT_LOCK_PROBE_H_
