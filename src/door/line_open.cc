#include "door/line_open.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "door/fd_line.h"
#include "door/line_error.h"
#include "dos/console_break.h"

namespace tovra {
namespace {

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// True when `fd` is the controlling terminal of this process.
bool IsControllingTerminal(int fd) { return ::isatty(fd) == 1 && ::tcgetpgrp(fd) != -1; }

std::unique_ptr<Line> OpenDevice(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw CannotOpenLine(path, std::strerror(errno));
  if (::isatty(fd) != 1) {
    ::close(fd);
    throw CannotOpenLine(path, "not a terminal device");
  }
  if (IsControllingTerminal(fd)) SetHangupMeansCarrierLoss(true);
  return FdLine::Open(path, {fd, fd, true});
}

std::unique_ptr<Line> OpenDescriptor(const std::string& name, const std::string& number) {
  long fd = -1;
  if (!number.empty() && number.size() <= 9 &&
      number.find_first_not_of("0123456789") == std::string::npos) {
    fd = std::stol(number);
  }
  if (fd < 0 || fd > INT_MAX) throw CannotOpenLine(name, "not a descriptor number");
  if (::fcntl(static_cast<int>(fd), F_GETFL) < 0) throw CannotOpenLine(name, std::strerror(errno));
  if (IsControllingTerminal(static_cast<int>(fd))) SetHangupMeansCarrierLoss(true);
  return FdLine::Open(name, {static_cast<int>(fd), static_cast<int>(fd), false});
}

}  // namespace

std::string DefaultLineDevice(uint8_t com_port_index) {
  return "/dev/ttyS" + std::to_string(com_port_index);
}

bool LineIsStandardIo(const std::string& line_name) { return line_name == "stdio"; }

std::unique_ptr<Line> OpenLineByName(const std::string& line_name, uint8_t com_port_index) {
  if (line_name.empty()) return OpenDevice(DefaultLineDevice(com_port_index));
  if (LineIsStandardIo(line_name)) {
    SetHangupMeansCarrierLoss(true);
    return FdLine::Open(line_name, {STDIN_FILENO, STDOUT_FILENO, false});
  }
  if (StartsWith(line_name, "fd:")) return OpenDescriptor(line_name, line_name.substr(3));
  if (StartsWith(line_name, "telnet:") || StartsWith(line_name, "door32:")) {
    throw CannotOpenLine(line_name, "this kind of line is not available in this build");
  }
  return OpenDevice(line_name);
}

}  // namespace tovra
