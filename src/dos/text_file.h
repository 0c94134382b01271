// DOS text files: reading lines by the DOS convention, appending lines.
//
// A line ends at CR; an LF right after the CR belongs to the line end, a lone
// LF is an ordinary character. Ctrl-Z (26) or the physical end ends the text;
// the characters before a Ctrl-Z on its line still form a line. Lines written
// end with CR LF.
#ifndef TOVRA_DOS_TEXT_FILE_H_
#define TOVRA_DOS_TEXT_FILE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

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
  /// How many bytes of the file have been read so far (the line ends
  /// included).
  int64_t Offset() const { return block_offset_ + static_cast<int64_t>(pos_); }
  void Close(Site site = std::source_location::current());

 private:
  // The next byte without consuming it; -1 at the physical end.
  int Peek(Site site);

  Dos& dos_;
  FileHandle file_;
  bool open_ = true;
  std::unique_ptr<unsigned char[]> buf_;  // a block, from the first read on
  size_t pos_ = 0;                        // the next byte of the block
  size_t end_ = 0;                        // the end of the bytes read into it
  int64_t block_offset_ = 0;              // where the block begins in the file
  bool at_end_ = false;
};

/// The last line of the text file, as the field holds it after reading the
/// file line by line into a field of `width` characters until the end of
/// the text: empty when the text has no line. The file is scanned in
/// blocks up to its first Ctrl-Z (or its end) without taking its lines
/// apart one by one; only the first `width` characters of the last two
/// lines are kept.
std::string ReadLastLine(Dos& dos, std::string_view dos_path, size_t width,
                         Site site = std::source_location::current());

/// The end of a text file that is appended to, where a DOS program's
/// Ctrl-Z may be left: its last 128 bytes (all of a shorter file).
struct TextTail {
  int64_t size = 0;   // the file's length
  int64_t start = 0;  // where `bytes` begin in the file
  std::string bytes;  // fewer than asked for when the file has shrunk since
  /// Where the first Ctrl-Z among the bytes lies in the file, which
  /// AppendFile cuts there on opening; -1 when there is none.
  int64_t CtrlZ() const;
};

/// Reads the tail of the open file `f`.
TextTail ReadTextTail(Dos& dos, FileHandle f, Site site = std::source_location::current());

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

  /// Writes `text` and CR LF. `before`, when given, is told where in the
  /// file the line goes, under the lock and before the line is written.
  void WriteLine(std::string_view text, const std::function<void(int64_t)>& before = {},
                 Site site = std::source_location::current());
  /// Whether `text` and CR LF stand at byte `offset` of the file. When the
  /// file ends, from `offset`, in a part of them (a write of the line cut
  /// short), that part is cut off, so that the line can be written whole.
  bool HasLineAt(int64_t offset, std::string_view text,
                 Site site = std::source_location::current());
  /// Writes what was written through to the disk.
  void Sync(Site site = std::source_location::current());
  /// Sets what was written going to the disk (Dos::StartSync).
  void StartSync() { dos_.StartSync(file_); }
  void Close(Site site = std::source_location::current());

 private:
  Dos& dos_;
  FileHandle file_;
  bool open_ = true;
};

}  // namespace tovra

#endif  // TOVRA_DOS_TEXT_FILE_H_
