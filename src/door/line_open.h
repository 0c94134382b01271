// The caller's line that the environment variable TOVRA_LINE names.
//
//   unset or empty   the serial device /dev/ttyS<ComPortIndex>
//   a path           that terminal device (serial port or pseudo-terminal)
//   stdio            standard input and output
//   fd:N             descriptor N, inherited, as it is
//   telnet:N         descriptor N, inherited, a connection that speaks telnet
//   door32:PATH      the line the DOOR32.SYS drop file at host path PATH names:
//                    comm type 0 stdio, 1 fd:N, 2 telnet:N of its handle
#ifndef TOVRA_DOOR_LINE_OPEN_H_
#define TOVRA_DOOR_LINE_OPEN_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "door/line.h"

namespace tovra {

/// The serial device of FOSSIL port `com_port_index` (0 is /dev/ttyS0).
std::string DefaultLineDevice(uint8_t com_port_index);

/// True when the line is standard input and output (stdio, or a drop file
/// of comm type 0), so that the local screen is standard error and there is
/// no local keyboard.
bool LineIsStandardIo(const std::string& line_name);

/// Where a line is, found without opening it.
struct LinePlace {
  std::vector<int> descriptors;  // inherited ones (stdio: 0 and 1)
  std::string device;            // or the path of its device
};

/// Where the line that `line_name` names is: nothing when the name (or
/// the drop file it names) names no line.
LinePlace LocateLine(const std::string& line_name, uint8_t com_port_index);

/// Opens the line. A terminal is put in raw mode until the line's Restore.
/// When the line is the program's controlling terminal, a hang-up signal is
/// made to mean a lost carrier. Stops with exit code 6 and a one-line
/// message naming the line and the reason when it cannot be opened.
std::unique_ptr<Line> OpenLineByName(const std::string& line_name, uint8_t com_port_index);

}  // namespace tovra

#endif  // TOVRA_DOOR_LINE_OPEN_H_
