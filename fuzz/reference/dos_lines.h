// Reference for the DOS text convention, written apart from the program's
// reader: the text ends at the first Ctrl-Z, a line ends at CR, and an LF
// right after the CR belongs to that line end.
#ifndef TOVRA_FUZZ_REFERENCE_DOS_LINES_H_
#define TOVRA_FUZZ_REFERENCE_DOS_LINES_H_

#include <string>
#include <string_view>
#include <vector>

namespace tovra::fuzz {

/// The whole lines of `bytes`, without their line ends, as a reader that
/// tests for the end before each line sees them.
inline std::vector<std::string> DosLines(std::string_view bytes) {
  bytes = bytes.substr(0, bytes.find('\x1a'));
  std::vector<std::string> lines;
  size_t i = 0;
  while (i < bytes.size()) {
    size_t cr = bytes.find('\r', i);
    if (cr == std::string_view::npos) {
      lines.emplace_back(bytes.substr(i));
      break;
    }
    lines.emplace_back(bytes.substr(i, cr - i));
    i = cr + 1;
    if (i < bytes.size() && bytes[i] == '\n') ++i;
  }
  return lines;
}

}  // namespace tovra::fuzz

#endif  // TOVRA_FUZZ_REFERENCE_DOS_LINES_H_
