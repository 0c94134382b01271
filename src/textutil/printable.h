// The one rule of control characters: what a plain name holds, what a
// sysop log line of the program's may hold, and what a screen or the sysop
// log shows of a text from outside (a file name, a child program's output).
// The plan, the journal's checks, the screens, the run-time error line and
// tovra-inspect all ask it.
#ifndef TOVRA_TEXTUTIL_PRINTABLE_H_
#define TOVRA_TEXTUTIL_PRINTABLE_H_

#include <string>
#include <string_view>

namespace tovra {

/// Whether `c` is a control character: codes 0 to 31 and DEL (127), which
/// a terminal takes as commands or rubs out. Bytes 128 to 255 are
/// characters (code page 437).
constexpr bool IsControlCharacter(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 32 || byte == 127;
}

/// Whether `text` holds a control character.
bool HasControlCharacter(std::string_view text);

/// `text` with every control character as '?'.
std::string Printable(std::string_view text);

}  // namespace tovra

#endif  // TOVRA_TEXTUTIL_PRINTABLE_H_
