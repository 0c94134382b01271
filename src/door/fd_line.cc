/*
 * Moves bytes between the kit and the caller over descriptors that are read and written without
 * blocking; waiting is done by poll, against a deadline. Input passes through one buffer, which
 * Fill refills once it is empty and from which Receive takes single bytes. Two flags record a lost
 * far end, far_end_gone_ from reading and send_failed_ from writing, and neither is cleared again.
 * Sending does not report the loss itself: it drops the bytes, and Carrier tells.
 */
#include "door/fd_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "door/line_error.h"
#include "dos/console_break.h"
#include "dos/non_blocking.h"
#include "dos/unique_fd.h"

namespace tovra {
namespace {

// Covers a whole Send call, not each write in it.
constexpr int kSendTimeoutMs = 60 * 1000;

bool IsSocket(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// Two descriptors, such as standard input and output, can be one terminal. Changing its modes a
// second time would start from modes already altered.
bool SameTerminal(int a, int b) {
  struct stat sa, sb;
  return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && S_ISCHR(sa.st_mode) &&
         S_ISCHR(sb.st_mode) && sa.st_rdev == sb.st_rdev;
}

// A terminal with modem lines that is not one end of a pseudo-terminal.
bool IsSerialPort(int fd) {
  int bits = 0;
  if (::ioctl(fd, TIOCMGET, &bits) != 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  unsigned major_number = major(st.st_rdev);
  // A device in these ranges is no serial port even if it answered TIOCMGET, so Carrier goes by
  // the end of input and not by a carrier-detect bit.
  bool pty = (major_number >= 128 && major_number <= 143) || major_number == 2 ||
             major_number == 3 || major_number == 5;
  return !pty;
}

// Never negative, because poll would take a negative time-out as "wait for ever". Parts of a
// millisecond are cut off: 1.9 ms left gives 1.
int RemainingMs(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() <= 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

FdLine::FdLine(Descriptors fds) : fds_(fds) {}

std::unique_ptr<FdLine> FdLine::Open(std::string_view name, Descriptors fds) {
  // Held by a unique_ptr from the start, so a throw further down runs the destructor, which
  // restores modes already changed and closes owned descriptors.
  std::unique_ptr<FdLine> line(new FdLine(fds));
  line->in_flags_ = ::fcntl(fds.in, F_GETFL);
  line->out_flags_ = ::fcntl(fds.out, F_GETFL);
  if (line->in_flags_ < 0 || line->out_flags_ < 0) throw CannotOpenLine(name, std::strerror(errno));
  line->in_socket_ = IsSocket(fds.in);
  line->out_socket_ = IsSocket(fds.out);
  if (line->in_socket_) {
    // Urgent data (a telnet client's Synch) stays among the other bytes,
    // where it is read in turn; apart from them it would be lost.
    int on = 1;
    ::setsockopt(fds.in, SOL_SOCKET, SO_OOBINLINE, &on, sizeof on);
  }
  if (::isatty(fds.in) == 1) {
    if (!line->in_modes_.Change(fds.in, MakeLineModes)) {
      throw CannotOpenLine(name, std::strerror(errno));
    }
    line->serial_ = IsSerialPort(fds.in);
  }
  if (fds.out != fds.in && ::isatty(fds.out) == 1 && !SameTerminal(fds.in, fds.out)) {
    if (!line->out_modes_.Change(fds.out, MakeLineModes)) {
      throw CannotOpenLine(name, std::strerror(errno));
    }
  }
  return line;
}

FdLine::~FdLine() {
  Restore();
  if (fds_.owned) {
    // The modes are restored while the descriptors are still open. One descriptor used both ways
    // is closed once.
    UniqueFd(fds_.in).Reset();
    if (fds_.out != fds_.in) UniqueFd(fds_.out).Reset();
  }
}

void FdLine::Restore() {
  out_modes_.Restore();
  in_modes_.Restore();
}

ssize_t FdLine::ReadSome(uint8_t* buf, size_t n) {
  if (in_socket_) return ::recv(fds_.in, buf, n, MSG_DONTWAIT);
  return NonBlocking(fds_.in, in_flags_, [&] { return ::read(fds_.in, buf, n); });
}

ssize_t FdLine::WriteSome(const uint8_t* buf, size_t n) {
  // MSG_DONTWAIT affects this call alone and leaves the descriptor's flags as they are.
  // MSG_NOSIGNAL turns a vanished far end into EPIPE instead of a SIGPIPE that could end the
  // program.
  if (out_socket_) return ::send(fds_.out, buf, n, MSG_DONTWAIT | MSG_NOSIGNAL);
  return NonBlocking(fds_.out, out_flags_, [&] { return ::write(fds_.out, buf, n); });
}

void FdLine::Fill() {
  // Reads only when the buffer is used up, so bytes not yet received are not overwritten.
  if (received_pos_ < received_.size() || far_end_gone_) return;
  received_.clear();
  received_pos_ = 0;
  pollfd p{fds_.in, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return;
  if (p.revents & POLLNVAL) {
    far_end_gone_ = true;
    return;
  }
  uint8_t buf[4096];
  ssize_t n = ReadSome(buf, sizeof buf);
  if (n > 0) {
    received_.assign(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
    // End of input, or EIO from a terminal whose far end hung up.
    far_end_gone_ = true;
  }
}

bool FdLine::CharWaiting() {
  Fill();
  return received_pos_ < received_.size();
}

uint8_t FdLine::Receive() {
  Fill();
  // 0 is also what a NUL from the caller gives, so ask CharWaiting first.
  if (received_pos_ >= received_.size()) return 0;
  return static_cast<uint8_t>(received_[received_pos_++]);
}

bool FdLine::Carrier() {
  if (send_failed_) return false;
  if (serial_) {
    int bits = 0;
    if (::ioctl(fds_.in, TIOCMGET, &bits) != 0) return false;
    return (bits & TIOCM_CD) != 0;
  }
  Fill();
  // Bytes already read keep the carrier up: if the caller sends "q" and hangs up, the q can still
  // be received before this turns false.
  return !far_end_gone_ || received_pos_ < received_.size();
}

bool FdLine::PollOutput(int timeout_ms) {
  pollfd p{fds_.out, POLLOUT, 0};
  int ready = ::poll(&p, 1, timeout_ms);
  if (ready < 0 && errno == EINTR) CheckBreak();
  // A hung-up or failed descriptor counts as room: the write tells what
  // became of the far end.
  return ready > 0 && (p.revents & (POLLOUT | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// After a failed send this reports room, so that nobody waits for a line that is gone; Send then
// drops the bytes at once.
bool FdLine::RoomForOutput() { return send_failed_ || PollOutput(0); }

bool FdLine::WaitForRoom(int timeout_ms) {
  if (send_failed_) return true;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // Polls at least once, even with a time-out of 0. An interrupted poll comes back here with the
    // time that is left.
    if (PollOutput(RemainingMs(deadline))) return true;
    if (RemainingMs(deadline) == 0) return false;
  }
}

// True means that the time did not run out, not that the caller got the bytes. After false, part
// of the data may already have been sent.
bool FdLine::Send(const uint8_t* data, size_t n) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSendTimeoutMs);
  while (n > 0 && !send_failed_) {
    ssize_t written = WriteSome(data, n);
    if (written > 0) {
      data += written;
      n -= static_cast<size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) {
      CheckBreak();
      continue;
    }
    if (written == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
      // The deadline is looked at only when a write finds no room, so a write that succeeds after
      // it still counts.
      if (RemainingMs(deadline) == 0) return false;
      PollOutput(RemainingMs(deadline));
      continue;
    }
    // EPIPE, EIO, ECONNRESET and the like: the far end has gone. The bytes
    // are dropped, Carrier() is false from now on, and the next clock check
    // ends the run.
    send_failed_ = true;
  }
  return true;
}

// Makes one attempt and returns how many bytes are dealt with. 0 means try again later; a lost far
// end returns n, so the caller does not keep bytes that can no longer be sent.
size_t FdLine::SendNow(const uint8_t* data, size_t n) {
  if (send_failed_ || n == 0) return n;
  ssize_t written = WriteSome(data, n);
  if (written > 0) return static_cast<size_t>(written);
  if (written < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
    send_failed_ = true;  // the far end has gone, as in Send
    return n;
  }
  return 0;
}

void FdLine::SetHardwareFlowControl() {
  if (!serial_) return;
  termios t;
  if (::tcgetattr(fds_.in, &t) != 0) return;
  // Added to the modes now in force, so the raw modes set by Open stay.
  t.c_cflag |= CRTSCTS;
  ::tcsetattr(fds_.in, TCSANOW, &t);
}

}  // namespace tovra
