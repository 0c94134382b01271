// The caller's line that the environment variable TOVRA_LINE names, parsed
// once: the door kit keeps the value, opens the line from it, and asks it
// which descriptors and device are the caller's (for the local screen, the
// keyboard and the reports to leave alone).
//
//   unset or empty   the serial device /dev/ttyS<ComPortIndex>
//   a path           that terminal device (serial port or pseudo-terminal)
//   stdio            standard input and output
//   fd:N             descriptor N, inherited, as it is
//   telnet:N         descriptor N, inherited, a connection that speaks telnet
//   door32:PATH      the line the DOOR32.SYS drop file at host path PATH names:
//                    comm type 0 stdio, 1 fd:N, 2 telnet:N of its handle
#ifndef TOVRA_DOOR_LINE_NAME_H_
#define TOVRA_DOOR_LINE_NAME_H_

#include <cstdint>
#include <string>
#include <vector>

namespace tovra {

/// The serial device of FOSSIL port `com_port_index` (0 is /dev/ttyS0).
std::string DefaultLineDevice(uint8_t com_port_index);

struct LineName {
  enum class Kind {
    kSerialPort,  // unset or empty: the serial device of the configured port
    kDevice,      // a terminal device, by its path
    kStandardIo,  // standard input and output
    kDescriptor,  // an inherited descriptor, bytes as they are
    kTelnet,      // an inherited descriptor that speaks telnet
    kNone,        // no line: `reason` says why
  };

  /// TOVRA_LINE as it is: the line's name in its messages.
  std::string text;
  Kind kind = Kind::kSerialPort;
  std::string device;   // kDevice: its path
  int descriptor = -1;  // kDescriptor, kTelnet
  /// The descriptor is the handle of a drop file: its messages say so.
  bool from_drop_file = false;
  std::string reason;  // kNone: why the name names no line

  /// Standard input and output (stdio, or a drop file of comm type 0): the
  /// local screen is standard error, and there is no local keyboard.
  bool standard_io() const { return kind == Kind::kStandardIo; }
  /// The inherited descriptors the line is on (standard I/O: 0 and 1).
  std::vector<int> descriptors() const;
  /// The path of the line's device, with the serial device of FOSSIL port
  /// `com_port_index` for kSerialPort; empty for a line on descriptors.
  std::string device_path(uint8_t com_port_index) const;
};

/// What `text` (TOVRA_LINE) names. A door32: name reads its drop file here,
/// and nowhere else: the line is the one the file names, or none, with the
/// reason (which the opening of the line reports).
LineName ParseLineName(const std::string& text);

}  // namespace tovra

#endif  // TOVRA_DOOR_LINE_NAME_H_
