// The terminal modes that the caller's line and the local keyboard are put
// in, and the saved modes that every end of the program gives back.
#ifndef TOVRA_DOOR_TERMINAL_MODES_H_
#define TOVRA_DOOR_TERMINAL_MODES_H_

#include <termios.h>

namespace tovra {

/// The modes of one terminal, saved so that they can be given back.
class SavedTerminalModes {
 public:
  SavedTerminalModes() = default;
  SavedTerminalModes(const SavedTerminalModes&) = delete;
  SavedTerminalModes& operator=(const SavedTerminalModes&) = delete;
  ~SavedTerminalModes() { Restore(); }

  /// Saves the modes of `fd` and sets the ones that `change` makes of them.
  /// False, with errno set, when `fd` is no terminal or refuses the modes.
  bool Change(int fd, void (*change)(termios&));
  /// Gives the saved modes back; later calls do nothing.
  void Restore();

 private:
  int fd_ = -1;
  termios saved_{};
};

/// Raw modes for the caller's line: 8 bits, no echo, no CR or NL
/// translation, no output processing, no signals, no XON/XOFF; the speed and
/// the modem control flags stay as the BBS set them.
void MakeLineModes(termios& t);

/// Modes for the local keyboard: key by key, no echo, CR kept as CR, no
/// XON/XOFF; signals kept, so that Ctrl-C still raises SIGINT.
void MakeKeyboardModes(termios& t);

}  // namespace tovra

#endif  // TOVRA_DOOR_TERMINAL_MODES_H_
