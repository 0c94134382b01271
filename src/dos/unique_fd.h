// A host file descriptor owned by one object from the moment it is opened:
// closed by its destructor, so that no error path leaks or closes it twice.
#ifndef TOVRA_DOS_UNIQUE_FD_H_
#define TOVRA_DOS_UNIQUE_FD_H_

#include <errno.h>
#include <unistd.h>

#include <utility>

namespace tovra {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  ~UniqueFd() { Reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  /// Closes the descriptor held, if any, and holds `fd` instead.
  void Reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  /// Closes the descriptor held now: 0, or the errno of a failed close (a
  /// close cut short by a signal counts as done: on Linux the descriptor is
  /// gone all the same).
  int Close() {
    int fd = Release();
    if (fd < 0 || ::close(fd) == 0 || errno == EINTR) return 0;
    return errno;
  }
  /// Gives the descriptor up, unclosed, to the caller.
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

}  // namespace tovra

#endif  // TOVRA_DOS_UNIQUE_FD_H_
