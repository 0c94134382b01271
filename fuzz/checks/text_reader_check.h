// The DOS text reader over arbitrary bytes, read in pieces of every size:
// with the widths of the configuration (50), the caller log (45) and the
// transfer log (80) no line is longer than its width, none holds a CR or a
// Ctrl-Z, the reading ends, and the lines are those of the reference. The
// transfer log's own loop (a character, then the rest of the line) is read
// the same way. A file opened for appending, such as the sysop log, is cut
// at the first Ctrl-Z of its last 128 bytes, and each line goes after that.
//
// Input: the file's bytes.
#ifndef TOVRA_FUZZ_CHECKS_TEXT_READER_CHECK_H_
#define TOVRA_FUZZ_CHECKS_TEXT_READER_CHECK_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "../check.h"
#include "../memory_dos.h"
#include "../reference/dos_lines.h"
#include "dos/text_file.h"

namespace tovra::fuzz {

inline void ExpectLineShape(const std::string& line, size_t width) {
  Expect(line.size() <= width, "a line longer than its width");
  Expect(line.find('\r') == std::string::npos, "a CR inside a line");
  Expect(line.find('\x1a') == std::string::npos, "a Ctrl-Z inside a line");
}

inline void CheckLinesOfWidth(std::string_view bytes, size_t width, size_t max_read,
                              const std::vector<std::string>& expected) {
  MemoryDos dos;
  dos.max_read = max_read;
  dos.Put("T.TXT", bytes);
  TextReader reader(dos, "T.TXT");
  std::vector<std::string> lines;
  while (!reader.Eof()) {
    // Every line read takes at least one byte, so the reading ends.
    Expect(lines.size() <= bytes.size(), "the reader does not come to the end");
    lines.push_back(reader.ReadLine(width));
    ExpectLineShape(lines.back(), width);
  }
  reader.Close();
  Expect(dos.OpenCount() == 0, "the reader left its file open");
  ExpectEqual<size_t>(lines.size(), expected.size(), "number of lines");
  for (size_t i = 0; i < lines.size(); ++i) {
    ExpectEqual<std::string>(lines[i], expected[i].substr(0, width), "a line as read", expected[i]);
  }
}

// The loop of the transfer log pass: the line's first character, then at
// most 80 more; a line that has none is skipped.
inline void CheckTransferLoop(std::string_view bytes, size_t max_read,
                              const std::vector<std::string>& expected) {
  MemoryDos dos;
  dos.max_read = max_read;
  dos.Put("HS.LOG", bytes);
  TextReader reader(dos, "HS.LOG");
  size_t i = 0;
  while (!reader.Eof()) {
    Expect(i < expected.size(), "the transfer log loop reads more lines than there are");
    int code = reader.ReadChar();
    const std::string& line = expected[i++];
    if (code < 0) {
      Expect(line.empty(), "ReadChar found no character on a line that has one");
      reader.SkipLine();
      continue;
    }
    Expect(code != '\r' && code != '\x1a', "ReadChar returned a line end");
    ExpectEqual<int>(code, static_cast<unsigned char>(line[0]), "the line's first character");
    std::string rest = reader.ReadLine(80);
    ExpectLineShape(rest, 80);
    ExpectEqual<std::string>(rest, line.substr(1, 80), "the rest of the line");
  }
  ExpectEqual<size_t>(i, expected.size(), "lines of the transfer log loop");
}

inline void CheckAppend(std::string_view bytes) {
  MemoryDos dos;
  MemoryDos::Bytes file = dos.Put("SYSOP.LOG", bytes);
  std::string want(bytes);
  const size_t tail = want.size() < 128 ? 0 : want.size() - 128;
  const size_t ctrl_z = want.find('\x1a', tail);
  if (ctrl_z != std::string::npos) want.resize(ctrl_z);
  AppendFile log(dos, "SYSOP.LOG");
  ExpectEqual<std::string>(*file, want, "the log as opened for appending", bytes);
  const std::string_view line = bytes.substr(0, 60);
  log.WriteLine(line);
  log.WriteLine("");
  log.Close();
  ExpectEqual<std::string>(*file, want + std::string(line) + "\r\n\r\n", "the log after two lines",
                           bytes);
  Expect(dos.OpenCount() == 0, "the appended file left open");
}

inline void CheckTextReader(const uint8_t* data, size_t size) {
  const std::string_view bytes = AsText(data, size);
  const std::vector<std::string> expected = DosLines(bytes);
  // Whole reads with every width; reads of a few bytes, which cut lines
  // and line ends apart, with the program's widths.
  for (size_t width : {size_t{0}, size_t{1}, size_t{45}, size_t{50}, size_t{80}, size_t{255}}) {
    CheckLinesOfWidth(bytes, width, SIZE_MAX, expected);
  }
  CheckTransferLoop(bytes, SIZE_MAX, expected);
  CheckLinesOfWidth(bytes, 45, 1, expected);
  CheckLinesOfWidth(bytes, 50, 2, expected);
  CheckLinesOfWidth(bytes, 80, 3, expected);
  CheckTransferLoop(bytes, 1, expected);
  CheckAppend(bytes);
}

}  // namespace tovra::fuzz

#endif  // TOVRA_FUZZ_CHECKS_TEXT_READER_CHECK_H_
