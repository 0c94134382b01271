#include "door/terminal_modes.h"

#include <cerrno>

#include "dos/eintr.h"

namespace tovra {

bool SavedTerminalModes::Change(int fd, void (*change)(termios&)) {
  // Undoes a change still in force, so that the modes saved below are never ones set here.
  Restore();
  termios modes;
  if (::tcgetattr(fd, &modes) != 0) return false;
  termios changed = modes;
  change(changed);
  if (::tcsetattr(fd, TCSANOW, &changed) != 0) return false;
  // Recorded only once both calls have succeeded; after a failure Restore finds -1 and returns.
  fd_ = fd;
  saved_ = modes;
  return true;
}

void SavedTerminalModes::Restore() {
  if (fd_ < 0) return;
  int saved_errno = errno;
  RetryOnEintr([&] { return ::tcsetattr(fd_, TCSANOW, &saved_); });
  errno = saved_errno;
  fd_ = -1;
}

void MakeLineModes(termios& t) {
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                      IXON | IXOFF | IXANY);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  t.c_cflag |= CS8 | CREAD;
  // A blocking read returns as soon as one byte is there, with no timer.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
}

void MakeKeyboardModes(termios& t) {
  t.c_iflag &= ~static_cast<tcflag_t>(INLCR | IGNCR | ICRNL | IXON);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  t.c_lflag |= ISIG;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
}

}  // namespace tovra
