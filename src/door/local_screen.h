// The local screen: standard output, or standard error when the caller is
// on standard input and output (or on standard output alone); nowhere when
// that too is the caller's own line. Written through a ScreenOutput (the Dos
// seam's screen handles in the program), so that a failing write stops the
// program like any other file operation; a write never waits, though: what
// the screen cannot take at once is lost.
#ifndef TOVRA_DOOR_LOCAL_SCREEN_H_
#define TOVRA_DOOR_LOCAL_SCREEN_H_

#include <string_view>

#include "door/callers_line.h"
#include "door/screen_output.h"

namespace tovra {

/// How the local screen shows what it is given.
struct ScreenMode {
  /// Cleared with ANSI codes.
  bool terminal = false;
  /// Bytes 128 to 255 shown as their code page 437 glyphs; without, bytes
  /// 128 to 159 (8-bit terminal controls) are shown as '?'.
  bool utf8 = false;
  /// The caller's own line (the same terminal or socket): nothing is shown.
  bool callers_line = false;
};

/// The mode of descriptor `fd` in this process: a terminal or not, UTF-8
/// when it is a terminal and the locale of the environment is UTF-8
/// (IsUtf8Terminal, dos/utf8_terminal.h), and
/// the caller's own line when `callers` holds it.
ScreenMode ProbeScreenMode(int fd, const CallersLine& callers = CallersLine());

class LocalScreen {
 public:
  LocalScreen(ScreenOutput& output, int fd, ScreenMode mode)
      : output_(output), fd_(fd), mode_(mode) {}
  LocalScreen(const LocalScreen&) = delete;
  LocalScreen& operator=(const LocalScreen&) = delete;

  /// Clears the screen and puts the cursor home; does nothing unless it is
  /// a terminal.
  void Clear();
  /// Shows `bytes` in one write.
  void Write(std::string_view bytes);

  /// Shows nothing from now on: its descriptor is the caller's line.
  void SilenceForCaller() { mode_.callers_line = true; }

  int descriptor() const { return fd_; }
  ScreenMode mode() const { return mode_; }

 private:
  ScreenOutput& output_;
  int fd_;
  ScreenMode mode_;
};

}  // namespace tovra

#endif  // TOVRA_DOOR_LOCAL_SCREEN_H_
