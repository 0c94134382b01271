/*
 * Opens the device or takes over the descriptors that a LineName stands for and hands them to
 * FdLine or TelnetLine. Names that cannot be opened end in the Stop that CannotOpenLine builds.
 * Hang-up handling is set before the line object is made.
 */
#include "door/line_open.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "door/fd_line.h"
#include "door/line_error.h"
#include "door/telnet_line.h"
#include "dos/console_break.h"
#include "dos/unique_fd.h"

namespace tovra {
namespace {

// True when `fd` is the controlling terminal of this process.
bool IsControllingTerminal(int fd) { return ::isatty(fd) == 1 && ::tcgetpgrp(fd) != -1; }

std::unique_ptr<Line> OpenDevice(const std::string& path) {
  // O_NOCTTY keeps the terminal from becoming the program's controlling one through this open, and
  // O_NONBLOCK keeps the open of a serial port from waiting for carrier.
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) throw CannotOpenLine(path, std::strerror(errno));
  if (::isatty(fd.get()) != 1) throw CannotOpenLine(path, "not a terminal device");
  if (IsControllingTerminal(fd.get())) SetHangupMeansCarrierLoss(true);
  // Until this point a throw closes the descriptor through UniqueFd.
  const int line = fd.Release();  // the line's from here
  return FdLine::Open(path, {line, line, true});
}

// The line on the inherited descriptor that `name` names.
std::unique_ptr<Line> OpenInherited(const LineName& name) {
  const int fd = name.descriptor;
  // Asking for the flags changes nothing and fails with EBADF when the number is not open.
  if (::fcntl(fd, F_GETFL) < 0) {
    // A drop file's handle is named in front of the reason.
    std::string context = name.from_drop_file ? "handle " + std::to_string(fd) + ": " : "";
    throw CannotOpenLine(name.text, context + std::strerror(errno));
  }
  if (IsControllingTerminal(fd)) SetHangupMeansCarrierLoss(true);
  if (name.kind == LineName::Kind::kTelnet) return TelnetLine::Open(name.text, fd);
  return FdLine::Open(name.text, {fd, fd, false});
}

}  // namespace

std::unique_ptr<Line> OpenNamedLine(const LineName& name, uint8_t com_port_index) {
  switch (name.kind) {
    case LineName::Kind::kSerialPort:
    case LineName::Kind::kDevice:
      return OpenDevice(name.device_path(com_port_index));
    case LineName::Kind::kStandardIo:
      SetHangupMeansCarrierLoss(true);
      return FdLine::Open(name.text, {STDIN_FILENO, STDOUT_FILENO, false});
    case LineName::Kind::kDescriptor:
    case LineName::Kind::kTelnet:
      return OpenInherited(name);
    case LineName::Kind::kNone:
      // The reason found while parsing is thrown below.
      break;
  }
  throw CannotOpenLine(name.text, name.reason);
}

}  // namespace tovra
