#include "door/local_screen.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "dos/stop.h"
#include "textutil/cp437.h"

namespace tovra {
namespace {

bool ContainsFolded(std::string_view text, std::string_view word) {
  if (word.size() > text.size()) return false;
  for (size_t i = 0; i + word.size() <= text.size(); ++i) {
    size_t j = 0;
    while (j < word.size()) {
      char c = text[i + j];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != word[j]) break;
      ++j;
    }
    if (j == word.size()) return true;
  }
  return false;
}

}  // namespace

bool LocaleIsUtf8(const char* lc_all, const char* lc_ctype, const char* lang) {
  for (const char* value : {lc_all, lc_ctype, lang}) {
    if (value == nullptr || *value == '\0') continue;
    return ContainsFolded(value, "utf-8") || ContainsFolded(value, "utf8");
  }
  return false;
}

ScreenMode ProbeScreenMode(int fd, const CallersLine& callers) {
  ScreenMode mode;
  mode.terminal = ::isatty(fd) == 1;
  mode.utf8 = mode.terminal &&
              LocaleIsUtf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
  mode.callers_line = callers.Holds(fd);
  return mode;
}

void LocalScreen::Clear() {
  if (!mode_.terminal || mode_.callers_line) return;
  static constexpr char kClear[] = "\x1b[2J\x1b[H";
  output_.Write(fd_, std::string_view(kClear, sizeof kClear - 1));
}

void LocalScreen::Write(std::string_view bytes) {
  if (bytes.empty() || mode_.callers_line) return;
  // Until the write is through, the screen may show any part of it.
  SetScreenInsideLine(true);
  std::string shown = mode_.utf8 ? Cp437ToUtf8(bytes) : HideEightBitControls(bytes);
  output_.Write(fd_, shown);
  SetScreenInsideLine(bytes.back() != '\n');
}

}  // namespace tovra
