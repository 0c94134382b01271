#include "door/keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace tovra {
namespace {

// How long the rest of an escape sequence may take to follow its start.
constexpr int kSequenceWaitMs = 50;

}  // namespace

std::unique_ptr<Keyboard> Keyboard::OpenStandardInput() {
  if (::isatty(STDIN_FILENO) != 1) return nullptr;
  // A program in the background of its terminal would be stopped for
  // changing its modes or reading from it: it has no local keyboard then.
  pid_t foreground = ::tcgetpgrp(STDIN_FILENO);
  if (foreground != -1 && foreground != ::getpgrp()) return nullptr;
  auto keyboard = std::make_unique<Keyboard>(STDIN_FILENO);
  if (!keyboard->modes_.Change(STDIN_FILENO, MakeKeyboardModes)) return nullptr;
  return keyboard;
}

void Keyboard::ReadAvailable(int timeout_ms) {
  if (fd_ < 0) return;
  pollfd p{fd_, POLLIN, 0};
  int ready = ::poll(&p, 1, timeout_ms);
  if (ready <= 0) return;  // nothing yet, or a signal: the caller looks again
  if (p.revents & POLLNVAL) {
    fd_ = -1;
    return;
  }
  uint8_t buf[64];
  ssize_t n = ::read(fd_, buf, sizeof buf);
  if (n > 0) {
    for (ssize_t i = 0; i < n; ++i) decoder_.Feed(buf[i]);
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    fd_ = -1;  // end of input, or the terminal has gone
  }
}

std::optional<Key> Keyboard::ReadKey() {
  std::optional<Key> key = decoder_.Next(true);
  if (!key) {
    ReadAvailable(0);
    key = decoder_.Next(fd_ >= 0);
  }
  if (!key && !decoder_.empty()) {
    ReadAvailable(kSequenceWaitMs);
    key = decoder_.Next(false);
  }
  // A zero code begins a DOS extended key: never a typed character.
  if (key && key->code == 0) key->extended = true;
  return key;
}

}  // namespace tovra
