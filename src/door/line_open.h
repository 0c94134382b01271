// Opening the caller's line that TOVRA_LINE names (door/line_name.h).
#ifndef TOVRA_DOOR_LINE_OPEN_H_
#define TOVRA_DOOR_LINE_OPEN_H_

#include <cstdint>
#include <memory>

#include "door/line.h"
#include "door/line_name.h"

namespace tovra {

/// Opens the line, the serial port being that of FOSSIL port
/// `com_port_index`. A terminal is put in raw mode until the line's Restore.
/// When the line is the program's controlling terminal, a hang-up signal is
/// made to mean a lost carrier. Stops with exit code 6 and a one-line
/// message naming the line and the reason when it cannot be opened.
std::unique_ptr<Line> OpenNamedLine(const LineName& name, uint8_t com_port_index);

}  // namespace tovra

#endif  // TOVRA_DOOR_LINE_OPEN_H_
