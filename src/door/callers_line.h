// Whether a descriptor of this process is the caller's own line: a BBS may
// hand the door its connection as standard input and output (socat's EXEC,
// inetd), or its terminal as all three descriptors. What is meant for the
// sysop alone (the local screen, the run's reports, a child program's
// output) must never be written there.
#ifndef TOVRA_DOOR_CALLERS_LINE_H_
#define TOVRA_DOOR_CALLERS_LINE_H_

#include <sys/types.h>

#include <cstdint>
#include <vector>

#include "door/line_name.h"

namespace tovra {

class CallersLine {
 public:
  /// No line: holds no descriptor.
  CallersLine() = default;
  /// The files of the line that `name` names, for FOSSIL port
  /// `com_port_index`, found without opening it: its descriptors, or its
  /// device. A name that names no open descriptor or device gives no file.
  static CallersLine Of(const LineName& name, uint8_t com_port_index);

  /// True when descriptor `fd` is one of the line's files: the same
  /// terminal (its device number: each descriptor of a pseudo-terminal's
  /// slave is that terminal), or the same socket, pipe or file (device and
  /// inode).
  bool Holds(int fd) const;

 private:
  struct File {
    bool terminal = false;
    dev_t device = 0;  // a terminal's device number, else its file system's
    ino_t inode = 0;   // 0 for a terminal
    bool operator==(const File&) const = default;
  };
  static bool FileOf(int fd, File& file);
  std::vector<File> files_;
};

/// Sets the caller's line of this run (the door kit does, as it starts).
void SetCallersLine(CallersLine line);

/// True when descriptor `fd` is the caller's own line of this run (see
/// CallersLine::Holds); false before the door kit has set one.
bool IsCallersLine(int fd);

}  // namespace tovra

#endif  // TOVRA_DOOR_CALLERS_LINE_H_
