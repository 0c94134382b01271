// The local keyboard: standard input, when it is a terminal and not the
// caller's line, read key by key without echo.
#ifndef TOVRA_DOOR_KEYBOARD_H_
#define TOVRA_DOOR_KEYBOARD_H_

#include <memory>
#include <optional>

#include "door/key_decoder.h"
#include "door/terminal_modes.h"

namespace tovra {

class Keyboard {
 public:
  /// Reads keys from `fd` as it is (tests hand in one end of a pipe).
  explicit Keyboard(int fd) : fd_(fd) {}
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  /// Standard input in keyboard modes (no echo, key by key, signals kept)
  /// until Restore, or null when it is no terminal or the program runs in
  /// its background.
  static std::unique_ptr<Keyboard> OpenStandardInput();

  /// The descriptor to wait on for keys; -1 once the keyboard has gone.
  int PollDescriptor() const { return fd_; }
  /// The next key typed, or none; never waits, except a moment for the rest
  /// of an escape sequence that a read has cut. Escape sequences and a zero
  /// code are extended keys.
  std::optional<Key> ReadKey();
  /// Gives the terminal its modes back; called by the exit actions.
  void Restore() { modes_.Restore(); }

 private:
  void ReadAvailable(int timeout_ms);

  int fd_;
  KeyDecoder decoder_;
  SavedTerminalModes modes_;
};

}  // namespace tovra

#endif  // TOVRA_DOOR_KEYBOARD_H_
