/*
 * Chooses from the probed mode whether a descriptor gets nothing, UTF-8 glyphs, or code page bytes
 * with the 8-bit controls masked.
 */
#include "door/local_screen.h"

#include <unistd.h>

#include <string>

#include "dos/stop.h"
#include "dos/utf8_terminal.h"
#include "textutil/cp437.h"

namespace tovra {

ScreenMode ProbeScreenMode(int fd, const CallersLine& callers) {
  ScreenMode mode;
  mode.terminal = ::isatty(fd) == 1;
  mode.utf8 = IsUtf8Terminal(fd);
  mode.callers_line = callers.Holds(fd);
  return mode;
}

void LocalScreen::Clear() {
  if (!mode_.terminal || mode_.callers_line) return;
  static constexpr char kClear[] = "\x1b[2J\x1b[H";
  output_.Write(fd_, std::string_view(kClear, sizeof kClear - 1));
}

void LocalScreen::Write(std::string_view bytes) {
  // The bytes.back() at the end needs at least one byte.
  if (bytes.empty() || mode_.callers_line) return;
  // Until the write is through, the screen may show any part of it.
  SetScreenInsideLine(true);
  std::string shown = mode_.utf8 ? Cp437ToUtf8(bytes) : HideEightBitControls(bytes);
  output_.Write(fd_, shown);
  // Skipped when the write throws, so the flag then stays true; text ending in "\r\n" clears it.
  SetScreenInsideLine(bytes.back() != '\n');
}

}  // namespace tovra
