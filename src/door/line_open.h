// The caller's line that the environment variable TOVRA_LINE names.
//
//   unset or empty   the serial device /dev/ttyS<ComPortIndex>
//   a path           that terminal device (serial port or pseudo-terminal)
//   stdio            standard input and output
//   fd:N             descriptor N, inherited, as it is
//   telnet:N, door32:PATH   not available in this build
#ifndef TOVRA_DOOR_LINE_OPEN_H_
#define TOVRA_DOOR_LINE_OPEN_H_

#include <cstdint>
#include <memory>
#include <string>

#include "door/line.h"

namespace tovra {

/// The serial device of FOSSIL port `com_port_index` (0 is /dev/ttyS0).
std::string DefaultLineDevice(uint8_t com_port_index);

/// True when the line is standard input and output, so that the local
/// screen is standard error and there is no local keyboard.
bool LineIsStandardIo(const std::string& line_name);

/// Opens the line. A terminal is put in raw mode until the line's Restore.
/// When the line is the program's controlling terminal, a hang-up signal is
/// made to mean a lost carrier. Stops with exit code 6 and a one-line
/// message naming the line and the reason when it cannot be opened.
std::unique_ptr<Line> OpenLineByName(const std::string& line_name, uint8_t com_port_index);

}  // namespace tovra

#endif  // TOVRA_DOOR_LINE_OPEN_H_
