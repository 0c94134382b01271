// The bytes of an archive as its readers in tovra-diz see them: read at an
// offset (a file with pread, or memory), so that nothing moves the offset
// of a descriptor shared with the door.
#ifndef TOVRA_DOS_ARCHIVE_BYTES_H_
#define TOVRA_DOS_ARCHIVE_BYTES_H_

#include <sys/types.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tovra {

class ArchiveBytes {
 public:
  virtual ~ArchiveBytes() = default;
  virtual int64_t Size() const = 0;
  /// Up to `n` bytes from `offset` (fewer at the end); -1 on a read error.
  virtual ssize_t ReadAt(char* out, size_t n, int64_t offset) const = 0;

  /// Exactly `n` bytes from `offset`; false when the archive ends first or
  /// a read fails.
  bool ReadExactly(char* out, size_t n, int64_t offset) const {
    while (n > 0) {
      ssize_t got = ReadAt(out, n, offset);
      if (got <= 0) return false;
      out += got;
      n -= static_cast<size_t>(got);
      offset += got;
    }
    return true;
  }
};

/// The bytes of one entry's data, `[offset, offset + length)` of an
/// archive, one at a time. Past their end (or the archive's), and after a
/// read error, Next gives -1 and `ended()` turns true.
class EntryStream {
 public:
  EntryStream(const ArchiveBytes& bytes, int64_t offset, int64_t length)
      : bytes_(bytes), offset_(offset), end_(offset + length) {}

  int Next() {
    if (at_ == buffer_.size() && !Fill()) return -1;
    return static_cast<unsigned char>(buffer_[at_++]);
  }
  bool ended() const { return ended_; }

 private:
  bool Fill() {
    ended_ = ended_ || offset_ >= end_;
    if (ended_) return false;
    buffer_.resize(static_cast<size_t>(std::min<int64_t>(end_ - offset_, 4096)));
    ssize_t got = bytes_.ReadAt(buffer_.data(), buffer_.size(), offset_);
    if (got <= 0) {
      ended_ = true;
      return false;
    }
    buffer_.resize(static_cast<size_t>(got));
    offset_ += got;
    at_ = 0;
    return true;
  }

  const ArchiveBytes& bytes_;
  int64_t offset_;
  int64_t end_;
  std::string buffer_;
  size_t at_ = 0;
  bool ended_ = false;
};

}  // namespace tovra

#endif  // TOVRA_DOS_ARCHIVE_BYTES_H_
