/*
 * Sorts a line name into one of the LineName kinds by its exact text or its prefix, without
 * opening the line. A bad number or drop file gives kNone and a reason instead of a stop, so
 * parsing can come well before opening. The kind then decides which descriptors and which device
 * path the value reports.
 */
#include "door/line_name.h"

#include <unistd.h>

#include <string_view>

#include "door/door32_file.h"

namespace tovra {
namespace {

constexpr std::string_view kFdPrefix = "fd:";
constexpr std::string_view kTelnetPrefix = "telnet:";
constexpr std::string_view kDoor32Prefix = "door32:";

// The line on the descriptor that `number` names, of kind `kind`: no line
// when it names none.
void OnDescriptor(LineName& line, std::string_view number, LineName::Kind kind) {
  // Nine digits at most keep the value at 999999999 or below, which fits a 32-bit int, so
  // std::stoi cannot throw. A sign is no digit: "-1" is refused here.
  if (number.empty() || number.size() > 9 ||
      number.find_first_not_of("0123456789") != std::string_view::npos) {
    line.kind = LineName::Kind::kNone;
    line.reason = "not a descriptor number";
    return;
  }
  line.kind = kind;
  line.descriptor = std::stoi(std::string(number));
}

// The line that the drop file at `path` names.
void FromDropFile(LineName& line, const std::string& path) {
  Door32Reading drop = ReadDoor32File(path);
  if (!drop.ok) {
    line.kind = LineName::Kind::kNone;
    line.reason = drop.error;
    return;
  }
  switch (drop.line.comm_type) {
    case Door32CommType::kLocal:
      // The handle is not used for this type, and descriptor stays -1: a file with type 0 and
      // handle 7 gives descriptors 0 and 1.
      line.kind = LineName::Kind::kStandardIo;
      return;
    case Door32CommType::kSerial:
      line.kind = LineName::Kind::kDescriptor;
      break;
    case Door32CommType::kTelnet:
      line.kind = LineName::Kind::kTelnet;
      break;
  }
  // The drop file's reading has made sure that the handle is a descriptor.
  line.descriptor = static_cast<int>(drop.line.handle);
  line.from_drop_file = true;
}

}  // namespace

std::string DefaultLineDevice(uint8_t com_port_index) {
  return "/dev/ttyS" + std::to_string(com_port_index);
}

std::vector<int> LineName::descriptors() const {
  switch (kind) {
    case Kind::kStandardIo:
      return {STDIN_FILENO, STDOUT_FILENO};
    case Kind::kDescriptor:
    case Kind::kTelnet:
      return {descriptor};
    default:
      return {};
  }
}

std::string LineName::device_path(uint8_t com_port_index) const {
  if (kind == Kind::kSerialPort) return DefaultLineDevice(com_port_index);
  if (kind == Kind::kDevice) return device;
  return {};
}

LineName ParseLineName(const std::string& text) {
  LineName line;
  line.text = text;
  std::string_view name(text);
  if (name.empty()) {
    line.kind = LineName::Kind::kSerialPort;
  } else if (name == "stdio") {
    line.kind = LineName::Kind::kStandardIo;
  } else if (name.starts_with(kFdPrefix)) {
    OnDescriptor(line, name.substr(kFdPrefix.size()), LineName::Kind::kDescriptor);
  } else if (name.starts_with(kTelnetPrefix)) {
    OnDescriptor(line, name.substr(kTelnetPrefix.size()), LineName::Kind::kTelnet);
  } else if (name.starts_with(kDoor32Prefix)) {
    FromDropFile(line, text.substr(kDoor32Prefix.size()));
  } else {
    // Whatever matched nothing above is a path, even a near miss such as "FD:3", since the
    // comparisons are case-sensitive.
    line.kind = LineName::Kind::kDevice;
    line.device = text;
  }
  return line;
}

}  // namespace tovra
