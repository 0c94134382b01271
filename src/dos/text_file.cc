#include "dos/text_file.h"

#include <string.h>  // memrchr

#include <algorithm>
#include <cstring>
#include <memory>

namespace tovra {
namespace {

constexpr unsigned char kCr = 13;
constexpr unsigned char kLf = 10;
constexpr unsigned char kCtrlZ = 26;
// Text is read in blocks of this size, never a byte at a time.
constexpr size_t kReadBlock = 64 * 1024;
// A text scanned for its last line is read in blocks of this size, near the
// 128 KiB that cat reads (the kernel's copy costs less than in blocks of
// 64 KiB) but under the size from which malloc maps each block afresh.
constexpr size_t kScanBlock = 124 * 1024;
// The end of a file that appending searches for a Ctrl-Z.
constexpr int64_t kAppendTail = 128;

// The last line of a text that comes in blocks, as a reader that reads it
// line by line into one field leaves that field (see ReadLastLine).
class LastLineScan {
 public:
  explicit LastLineScan(size_t width) : width_(width) {
    current_.reserve(width);
    ended_.reserve(width);
  }

  // Takes the next piece of the text, which holds no Ctrl-Z.
  void Take(const unsigned char* begin, const unsigned char* end) {
    if (begin == end) return;
    if (after_cr_ && *begin == kLf) ++begin;  // it belongs to the line end
    after_cr_ = false;
    const unsigned char* cr = LastCr(begin, end);
    if (cr == end) {  // the current line goes on
      Keep(current_, begin, end);
      in_line_ = in_line_ || begin != end;
      return;
    }
    // The line that this CR ends is the current one, or began in this piece
    // after the CR before it.
    const unsigned char* before = LastCr(begin, cr);
    if (before == cr) {
      Keep(current_, begin, cr);
      std::swap(ended_, current_);
    } else {
      ended_.clear();
      Keep(ended_, LineStart(before + 1, cr), cr);
    }
    const unsigned char* next = LineStart(cr + 1, end);
    after_cr_ = cr + 1 == end;
    current_.clear();
    Keep(current_, next, end);
    in_line_ = next != end;
  }

  // The last line of the text taken so far: the current one once it has a
  // character or its line end, else the one before it.
  const std::string& Last() const { return in_line_ ? current_ : ended_; }

 private:
  // The last CR in [begin, end), or end.
  static const unsigned char* LastCr(const unsigned char* begin, const unsigned char* end) {
    const void* cr = memrchr(begin, kCr, static_cast<size_t>(end - begin));
    return cr ? static_cast<const unsigned char*>(cr) : end;
  }
  // Where the line after a CR begins: an LF right after the CR is skipped.
  static const unsigned char* LineStart(const unsigned char* p, const unsigned char* end) {
    return p != end && *p == kLf ? p + 1 : p;
  }
  // Adds the characters of a line to its field, as far as the field goes.
  void Keep(std::string& field, const unsigned char* begin, const unsigned char* end) const {
    size_t n = std::min(static_cast<size_t>(end - begin), width_ - field.size());
    field.append(begin, begin + n);
  }

  size_t width_;
  std::string current_;    // the line after the last line end, so far
  bool in_line_ = false;   // whether that line has a byte yet
  std::string ended_;      // the last line that a CR ended
  bool after_cr_ = false;  // the text so far ends with a CR
};

}  // namespace

TextReader::TextReader(Dos& dos, std::string_view dos_path, Site site)
    : dos_(dos), file_(dos.Open(dos_path, OpenMode::kRead, site)) {}

int TextReader::Peek(Site site) {
  if (pos_ < end_) return buf_[pos_];
  if (at_end_) return -1;
  block_offset_ += static_cast<int64_t>(end_);
  // Not cleared: only the pages that a read fills are ever touched.
  if (!buf_) buf_ = std::make_unique_for_overwrite<unsigned char[]>(kReadBlock);
  pos_ = end_ = 0;  // empty, should the read fail
  end_ = dos_.Read(file_, buf_.get(), kReadBlock, site);
  if (end_ == 0) {
    at_end_ = true;
    return -1;
  }
  return buf_[0];
}

bool TextReader::Eof(Site site) {
  int c = Peek(site);
  return c < 0 || c == kCtrlZ;
}

std::string TextReader::ReadLine(size_t width, Site site) {
  std::string line;
  while (Peek(site) >= 0) {
    const unsigned char* start = buf_.get() + pos_;
    const unsigned char* end = buf_.get() + end_;
    const unsigned char* stop =
        std::find_if(start, end, [](unsigned char c) { return c == kCr || c == kCtrlZ; });
    size_t n = static_cast<size_t>(stop - start);
    if (line.size() < width) line.append(start, start + std::min(n, width - line.size()));
    pos_ += n;
    if (stop == end) continue;  // the line goes on in the next block
    if (*stop == kCr) {
      ++pos_;
      if (Peek(site) == kLf) ++pos_;
    }
    break;  // a Ctrl-Z stays, ending the text
  }
  return line;
}

int TextReader::ReadChar(Site site) {
  int c = Peek(site);
  if (c < 0 || c == kCr || c == kCtrlZ) return -1;
  ++pos_;
  return c;
}

void TextReader::Close(Site site) {
  if (!open_) return;
  open_ = false;
  dos_.Close(file_, site);
}

std::string ReadLastLine(Dos& dos, std::string_view dos_path, size_t width, Site site) {
  FileHandle file = dos.Open(dos_path, OpenMode::kRead, site);
  // Not cleared: only the pages that a read fills are ever touched.
  auto block = std::make_unique_for_overwrite<unsigned char[]>(kScanBlock);
  LastLineScan scan(width);
  while (size_t got = dos.Read(file, block.get(), kScanBlock, site)) {
    // The text ends at its first Ctrl-Z.
    const void* ctrl_z = std::memchr(block.get(), kCtrlZ, got);
    const unsigned char* end =
        ctrl_z ? static_cast<const unsigned char*>(ctrl_z) : block.get() + got;
    scan.Take(block.get(), end);
    if (ctrl_z) break;
  }
  dos.Close(file, site);
  return scan.Last();
}

int64_t TextTail::CtrlZ() const {
  size_t at = bytes.find(static_cast<char>(kCtrlZ));
  return at == std::string::npos ? -1 : start + static_cast<int64_t>(at);
}

TextTail ReadTextTail(Dos& dos, FileHandle f, Site site) {
  TextTail tail;
  tail.size = dos.Size(f, site);
  tail.start = std::max<int64_t>(0, tail.size - kAppendTail);
  if (tail.size > 0) {
    tail.bytes.resize(static_cast<size_t>(tail.size - tail.start));
    dos.Seek(f, tail.start, site);
    tail.bytes.resize(dos.ReadFully(f, tail.bytes.data(), tail.bytes.size(), site));
  }
  return tail;
}

AppendFile::AppendFile(Dos& dos, std::string_view dos_path, Site site)
    : dos_(dos), file_(dos.Open(dos_path, OpenMode::kAppend, site)) {
  dos_.Lock(file_, 0, 0, site);
  int64_t ctrl_z = ReadTextTail(dos_, file_, site).CtrlZ();
  if (ctrl_z >= 0) dos_.Truncate(file_, ctrl_z, site);
  dos_.Unlock(file_, 0, 0, site);
}

void AppendFile::WriteLine(std::string_view text, const std::function<void(int64_t)>& before,
                           Site site) {
  std::string line;
  line.reserve(text.size() + 2);
  line.append(text);
  line += "\r\n";
  dos_.Lock(file_, 0, 0, site);
  // Under the lock nothing else appends: the line goes to the end as it is.
  if (before) before(dos_.Size(file_, site));
  dos_.Write(file_, line.data(), line.size(), site);
  dos_.Unlock(file_, 0, 0, site);
}

bool AppendFile::HasLineAt(int64_t offset, std::string_view text, Site site) {
  std::string want(text);
  want += "\r\n";
  std::string have(want.size(), '\0');
  dos_.Lock(file_, 0, 0, site);
  int64_t size = dos_.Size(file_, site);
  size_t got = 0;
  if (offset >= 0 && offset < size) {
    dos_.Seek(file_, offset, site);
    got = dos_.ReadFully(file_, have.data(), have.size(), site);
  }
  bool there = got == want.size() && have == want;
  if (!there && got > 0 && offset + static_cast<int64_t>(got) == size &&
      have.compare(0, got, want, 0, got) == 0) {
    dos_.Truncate(file_, offset, site);  // the line's own torn start, at the end
  }
  dos_.Unlock(file_, 0, 0, site);
  return there;
}

void AppendFile::Sync(Site site) { dos_.Sync(file_, site); }

void AppendFile::Close(Site site) {
  if (!open_) return;
  open_ = false;
  dos_.Close(file_, site);
}

}  // namespace tovra
