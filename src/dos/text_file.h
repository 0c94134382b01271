// DOS text files: reading lines by the DOS convention, appending lines.
//
// A line ends at CR; an LF right after the CR belongs to the line end, a lone
// LF is an ordinary character. Ctrl-Z (26) or the physical end ends the text;
// the characters before a Ctrl-Z on its line still form a line. Lines written
// end with CR LF.
#ifndef TOVRA_DOS_TEXT_FILE_H_
#define TOVRA_DOS_TEXT_FILE_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos.h"

namespace tovra {

class TextReader {
 public:
  /// Opens the existing file for reading.
  TextReader(Dos& dos, std::string_view dos_path, Site site = std::source_location::current());
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  /// True at a Ctrl-Z or the physical end.
  bool Eof(Site site = std::source_location::current());
  /// Reads the rest of the current line into a field of `width` characters,
  /// skips whatever of the line is left and its line end.
  std::string ReadLine(size_t width, Site site = std::source_location::current());
  /// The next character of the current line, consumed; -1 at the line end
  /// (which stays unread) or the end of the text.
  int ReadChar(Site site = std::source_location::current());
  /// Skips the rest of the current line and its line end.
  void SkipLine(Site site = std::source_location::current()) { ReadLine(0, site); }
  void Close(Site site = std::source_location::current());

 private:
  // The next byte without consuming it; -1 at the physical end.
  int Peek(Site site);

  Dos& dos_;
  FileHandle file_;
  bool open_ = true;
  std::vector<unsigned char> buf_;
  size_t pos_ = 0;
  bool at_end_ = false;
};

/// A text file opened for appending, such as the sysop log. The file must
/// exist; on opening it is cut at the first Ctrl-Z within its last 128 bytes.
/// Each line goes to the end of the file in one write, as soon as it is
/// complete. The cut, and each line, are made under a lock on the whole
/// file, and the cut is decided under it, so that another run's lines are
/// never cut away.
class AppendFile {
 public:
  AppendFile(Dos& dos, std::string_view dos_path, Site site = std::source_location::current());
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  /// Writes `text` and CR LF.
  void WriteLine(std::string_view text, Site site = std::source_location::current());
  void Close(Site site = std::source_location::current());

 private:
  Dos& dos_;
  FileHandle file_;
  bool open_ = true;
};

}  // namespace tovra

#endif  // TOVRA_DOS_TEXT_FILE_H_
