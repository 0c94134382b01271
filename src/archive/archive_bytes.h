// The bytes of an archive as its readers in tovra-diz see them: read at an
// offset (a file with pread, or memory), so that nothing moves the offset
// of a descriptor shared with the door.
#ifndef TOVRA_ARCHIVE_ARCHIVE_BYTES_H_
#define TOVRA_ARCHIVE_ARCHIVE_BYTES_H_

#include <errno.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "dos/eintr.h"

namespace tovra {

class ArchiveBytes {
 public:
  /// A file, read with pread; `size` is its size.
  static ArchiveBytes OfFile(int fd, int64_t size) { return ArchiveBytes(fd, {}, size); }
  static ArchiveBytes OfMemory(std::string_view bytes) {
    return ArchiveBytes(-1, bytes, static_cast<int64_t>(bytes.size()));
  }

  int64_t Size() const { return size_; }
  /// Up to `n` bytes from `offset` (fewer at the end); -1 on a read error.
  ssize_t ReadAt(char* out, size_t n, int64_t offset) const {
    if (offset < 0 || offset >= size_) return 0;
    n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), size_ - offset));
    if (fd_ < 0) {
      std::memcpy(out, memory_.data() + offset, n);
      return static_cast<ssize_t>(n);
    }
    return RetryOnEintr([&] { return ::pread(fd_, out, n, offset); });
  }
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

 private:
  ArchiveBytes(int fd, std::string_view memory, int64_t size)
      : fd_(fd), memory_(memory), size_(size) {}

  int fd_;
  std::string_view memory_;
  int64_t size_;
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
      // Nothing is left to give: a read past the archive's end, or an
      // error, must not leave the position inside a buffer cut shorter.
      buffer_.clear();
      at_ = 0;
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

#endif  // TOVRA_ARCHIVE_ARCHIVE_BYTES_H_
