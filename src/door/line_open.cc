#include "door/line_open.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "door/door32_file.h"
#include "door/fd_line.h"
#include "door/line_error.h"
#include "door/telnet_line.h"
#include "dos/console_break.h"
#include "dos/unique_fd.h"

namespace tovra {
namespace {

constexpr char kFdPrefix[] = "fd:";
constexpr char kTelnetPrefix[] = "telnet:";
constexpr char kDoor32Prefix[] = "door32:";

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// True when `fd` is the controlling terminal of this process.
bool IsControllingTerminal(int fd) { return ::isatty(fd) == 1 && ::tcgetpgrp(fd) != -1; }

std::unique_ptr<Line> OpenDevice(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) throw CannotOpenLine(path, std::strerror(errno));
  if (::isatty(fd.get()) != 1) throw CannotOpenLine(path, "not a terminal device");
  if (IsControllingTerminal(fd.get())) SetHangupMeansCarrierLoss(true);
  const int line = fd.Release();  // the line's from here
  return FdLine::Open(path, {line, line, true});
}

// The descriptor that `number` names; stops naming the line when it names none.
int DescriptorNumber(const std::string& name, const std::string& number) {
  long fd = -1;
  if (!number.empty() && number.size() <= 9 &&
      number.find_first_not_of("0123456789") == std::string::npos) {
    fd = std::stol(number);
  }
  if (fd < 0 || fd > INT_MAX) throw CannotOpenLine(name, "not a descriptor number");
  return static_cast<int>(fd);
}

enum class Protocol { kNone, kTelnet };

// The line on inherited descriptor `fd`. `context` goes in front of the
// reason when the descriptor is not open.
std::unique_ptr<Line> OpenInherited(const std::string& name, int fd, Protocol protocol,
                                    const std::string& context = "") {
  if (::fcntl(fd, F_GETFL) < 0) throw CannotOpenLine(name, context + std::strerror(errno));
  if (IsControllingTerminal(fd)) SetHangupMeansCarrierLoss(true);
  if (protocol == Protocol::kTelnet) return TelnetLine::Open(name, fd);
  return FdLine::Open(name, {fd, fd, false});
}

std::unique_ptr<Line> OpenStandardIo(const std::string& name) {
  SetHangupMeansCarrierLoss(true);
  return FdLine::Open(name, {STDIN_FILENO, STDOUT_FILENO, false});
}

// The line that the drop file at `path` names, under the name `name`.
std::unique_ptr<Line> OpenDoor32(const std::string& name, const std::string& path) {
  Door32Reading drop = ReadDoor32File(path);
  if (!drop.ok) throw CannotOpenLine(name, drop.error);
  int fd = static_cast<int>(drop.line.handle);
  std::string context = "handle " + std::to_string(fd) + ": ";
  switch (drop.line.comm_type) {
    case Door32CommType::kLocal:
      return OpenStandardIo(name);
    case Door32CommType::kSerial:
      return OpenInherited(name, fd, Protocol::kNone, context);
    case Door32CommType::kTelnet:
      return OpenInherited(name, fd, Protocol::kTelnet, context);
  }
  throw CannotOpenLine(name, "unknown comm type");
}

}  // namespace

std::string DefaultLineDevice(uint8_t com_port_index) {
  return "/dev/ttyS" + std::to_string(com_port_index);
}

bool LineIsStandardIo(const std::string& line_name) {
  if (line_name == "stdio") return true;
  if (!StartsWith(line_name, kDoor32Prefix)) return false;
  // A drop file that cannot be read names no line: the opening says why.
  Door32Reading drop = ReadDoor32File(line_name.substr(std::strlen(kDoor32Prefix)));
  return drop.ok && drop.line.comm_type == Door32CommType::kLocal;
}

LinePlace LocateLine(const std::string& line_name, uint8_t com_port_index) {
  LinePlace place;
  auto number = [&place](const std::string& digits) {
    if (!digits.empty() && digits.size() <= 9 &&
        digits.find_first_not_of("0123456789") == std::string::npos) {
      place.descriptors.push_back(std::stoi(digits));
    }
  };
  if (line_name.empty()) {
    place.device = DefaultLineDevice(com_port_index);
  } else if (line_name == "stdio") {
    place.descriptors = {STDIN_FILENO, STDOUT_FILENO};
  } else if (StartsWith(line_name, kFdPrefix)) {
    number(line_name.substr(std::strlen(kFdPrefix)));
  } else if (StartsWith(line_name, kTelnetPrefix)) {
    number(line_name.substr(std::strlen(kTelnetPrefix)));
  } else if (StartsWith(line_name, kDoor32Prefix)) {
    Door32Reading drop = ReadDoor32File(line_name.substr(std::strlen(kDoor32Prefix)));
    if (!drop.ok) return place;
    if (drop.line.comm_type == Door32CommType::kLocal) {
      place.descriptors = {STDIN_FILENO, STDOUT_FILENO};
    } else if (drop.line.handle >= 0 && drop.line.handle <= INT_MAX) {
      place.descriptors.push_back(static_cast<int>(drop.line.handle));
    }
  } else {
    place.device = line_name;
  }
  return place;
}

std::unique_ptr<Line> OpenLineByName(const std::string& line_name, uint8_t com_port_index) {
  if (line_name.empty()) return OpenDevice(DefaultLineDevice(com_port_index));
  if (line_name == "stdio") return OpenStandardIo(line_name);
  if (StartsWith(line_name, kFdPrefix)) {
    int fd = DescriptorNumber(line_name, line_name.substr(std::strlen(kFdPrefix)));
    return OpenInherited(line_name, fd, Protocol::kNone);
  }
  if (StartsWith(line_name, kTelnetPrefix)) {
    int fd = DescriptorNumber(line_name, line_name.substr(std::strlen(kTelnetPrefix)));
    return OpenInherited(line_name, fd, Protocol::kTelnet);
  }
  if (StartsWith(line_name, kDoor32Prefix)) {
    return OpenDoor32(line_name, line_name.substr(std::strlen(kDoor32Prefix)));
  }
  return OpenDevice(line_name);
}

}  // namespace tovra
