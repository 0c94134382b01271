// The DOOR32.SYS drop file: which caller's line the BBS hands the door.
//
// Its first line is the comm type (0 local, standard input and output;
// 1 serial; 2 telnet), its second the handle of the line, a descriptor. Of
// the lines that follow (speed, BBS name, the caller, his time, node) the
// kit takes nothing, and does not require them. Lines end with CR LF, LF
// or CR; Ctrl-Z ends the text.
#ifndef TOVRA_DOOR_DOOR32_FILE_H_
#define TOVRA_DOOR_DOOR32_FILE_H_

#include <string>
#include <string_view>

namespace tovra {

enum class Door32CommType { kLocal = 0, kSerial = 1, kTelnet = 2 };

/// The line a drop file names.
struct Door32Line {
  Door32CommType comm_type = Door32CommType::kLocal;
  /// The descriptor, never negative for kSerial and kTelnet; for kLocal
  /// the number as written, which the kit does not use.
  long long handle = 0;
};

/// What reading a drop file gave: the line, or why it names none.
struct Door32Reading {
  bool ok = false;
  Door32Line line;
  std::string error;  // when not ok: the reason, for the line's message
};

/// The line that the text of a drop file names.
Door32Reading ParseDoor32Text(std::string_view text);

/// Reads the drop file at the host path `path` (its first 64 KiB, enough
/// for every drop file) and parses it.
Door32Reading ReadDoor32File(const std::string& path);

}  // namespace tovra

#endif  // TOVRA_DOOR_DOOR32_FILE_H_
