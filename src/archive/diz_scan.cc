#include "archive/diz_scan.h"

#include <archive.h>
#include <archive_entry.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "archive/arc_scan.h"
#include "archive/archive_bytes.h"
#include "archive/arj_scan.h"
#include "archive/diz_pick.h"

namespace tovra {
namespace {

/// libarchive's view of the archive's bytes: where it is, and a buffer.
struct Source {
  ArchiveBytes bytes;
  int64_t size = 0;
  int64_t position = 0;
  std::vector<char> buffer = std::vector<char>(64 * 1024);

  explicit Source(ArchiveBytes b) : bytes(b), size(b.Size()) {}
  ssize_t ReadAt(char* out, size_t n, int64_t offset) const { return bytes.ReadAt(out, n, offset); }
};

la_ssize_t ReadCallback(archive* a, void* data, const void** block) {
  Source& s = *static_cast<Source*>(data);
  ssize_t got = s.ReadAt(s.buffer.data(), s.buffer.size(), s.position);
  if (got < 0) {
    archive_set_error(a, errno, "read error");
    return ARCHIVE_FATAL;
  }
  s.position += got;
  *block = s.buffer.data();
  return got;
}

la_int64_t SeekCallback(archive*, void* data, la_int64_t offset, int whence) {
  Source& s = *static_cast<Source*>(data);
  int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s.position : s.size;
  if ((offset < 0 && base < -offset) || (offset > 0 && base > INT64_MAX - offset))
    return ARCHIVE_FATAL;
  s.position = base + offset;
  return s.position;
}

la_int64_t SkipCallback(archive*, void* data, la_int64_t request) {
  Source& s = *static_cast<Source*>(data);
  int64_t skip = std::clamp<int64_t>(request, 0, std::max<int64_t>(s.size - s.position, 0));
  s.position += skip;
  return skip;
}

/// A reader for the formats a BBS sees, with only the decompressors that
/// this libarchive has built in (a missing one would run an external
/// program).
archive* NewReader() {
  archive* a = archive_read_new();
  if (!a) return nullptr;
  archive_read_support_format_zip(a);
  archive_read_support_format_7zip(a);
  archive_read_support_format_rar(a);
  archive_read_support_format_rar5(a);
  archive_read_support_format_lha(a);
  archive_read_support_format_cab(a);
  archive_read_support_format_tar(a);
  archive_read_support_filter_compress(a);
  if (archive_zlib_version()) archive_read_support_filter_gzip(a);
  if (archive_bzlib_version()) archive_read_support_filter_bzip2(a);
  if (archive_liblzma_version()) {
    archive_read_support_filter_xz(a);
    archive_read_support_filter_lzma(a);
    archive_read_support_filter_lzip(a);
  }
  if (archive_libzstd_version()) archive_read_support_filter_zstd(a);
  if (archive_liblz4_version()) archive_read_support_filter_lz4(a);
  return a;
}

/// True when the first bytes are the mark of a format or a compression
/// that NewReader reads: such bytes that it cannot open are damaged, not
/// of another format.
bool KnownMark(std::string_view head) {
  static const std::string_view kAtStart[] = {
      {"PK\x03\x04", 4},
      {"PK\x05\x06", 4},
      {"PK\x07\x08", 4},
      {"7z\xBC\xAF\x27\x1C", 6},
      {"Rar!\x1A\x07", 6},
      {"MSCF", 4},
      {"\x1F\x8B", 2},
      {"\x1F\x9D", 2},
      {"BZh", 3},
      {"\xFD"
       "7zXZ\x00",
       6},
      {"LZIP", 4},
      {"\x28\xB5\x2F\xFD", 4},
      {"\x04\x22\x4D\x18", 4},
      {"\x5D\x00\x00", 3},
  };
  for (std::string_view mark : kAtStart) {
    if (head.starts_with(mark)) return true;
  }
  // LHA's method "-lh5-" after the header's size and checksum; tar's magic.
  if (head.size() >= 7 && head.substr(2, 2) == "-l" && head[6] == '-') return true;
  return head.size() >= 262 && head.substr(257, 5) == "ustar";
}

struct ArchiveCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};

/// The rank of the entry, when it is a readable regular entry named as a DIZ.
std::optional<DizRank> RankOf(archive_entry* e, const DizPick& pick) {
  if (archive_entry_filetype(e) != AE_IFREG) return std::nullopt;
  if (archive_entry_hardlink(e) || archive_entry_symlink(e)) return std::nullopt;
  if (archive_entry_is_encrypted(e)) return std::nullopt;
  const char* path = archive_entry_pathname(e);
  if (!path) return std::nullopt;
  return pick.Wanted(path);
}

enum class DataRead { kRead, kTooLong, kError };

/// Reads the current entry's data, up to `max` bytes.
DataRead ReadEntry(archive* a, size_t max, std::string& out) {
  out.clear();
  char buf[4096];
  for (;;) {
    la_ssize_t got = archive_read_data(a, buf, sizeof buf);
    if (got == 0) return DataRead::kRead;
    if (got < 0) return DataRead::kError;
    if (out.size() + static_cast<size_t>(got) > max) return DataRead::kTooLong;
    out.append(buf, static_cast<size_t>(got));
  }
}

DizScan ScanWithLibarchive(Source& source, const DizScanLimits& limits) {
  std::unique_ptr<archive, ArchiveCloser> a(NewReader());
  if (!a) return ScanEnding(DizScan::Outcome::kNotReadable);
  archive_read_set_read_callback(a.get(), ReadCallback);
  archive_read_set_seek_callback(a.get(), SeekCallback);
  archive_read_set_skip_callback(a.get(), SkipCallback);
  archive_read_set_callback_data(a.get(), &source);
  if (archive_read_open1(a.get()) != ARCHIVE_OK) {
    char head[262];
    ssize_t got = source.ReadAt(head, sizeof head, 0);
    bool known = got > 0 && KnownMark(std::string_view(head, static_cast<size_t>(got)));
    return ScanEnding(known ? DizScan::Outcome::kNotReadable : DizScan::Outcome::kUnsupported);
  }

  DizPick pick;
  std::string data;
  for (size_t entries = 0;;) {
    archive_entry* e;
    int r = archive_read_next_header(a.get(), &e);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) return ScanEnding(DizScan::Outcome::kNotReadable);
    if (++entries > limits.max_entries) return ScanEnding(DizScan::Outcome::kTooManyEntries);

    std::optional<DizRank> rank = RankOf(e, pick);
    if (!rank) continue;
    switch (ReadEntry(a.get(), limits.max_diz_bytes, data)) {
      case DataRead::kError:
        return ScanEnding(DizScan::Outcome::kNotReadable);
      case DataRead::kTooLong:
        continue;
      case DataRead::kRead:
        break;
    }
    pick.Take(*rank, std::move(data), archive_entry_pathname(e));
    if (pick.Settled()) break;
  }
  return pick.Result();
}

/// The reader that the archive's first bytes call for (whatever its name
/// says): ARJ and ARC by readers of this program, the rest by libarchive.
DizScan Scan(Source& source, const DizScanLimits& limits) {
  char head[2];
  std::string_view bytes;
  if (source.bytes.ReadExactly(head, sizeof head, 0)) bytes = std::string_view(head, sizeof head);
  if (LooksLikeArj(bytes)) return ScanArjForDiz(source.bytes, limits);
  if (LooksLikeArc(bytes)) return ScanArcForDiz(source.bytes, limits);
  return ScanWithLibarchive(source, limits);
}

}  // namespace

DizScan ScanFileForDiz(int fd, const DizScanLimits& limits) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    return ScanEnding(DizScan::Outcome::kNotReadable);
  }
  Source source(ArchiveBytes::OfFile(fd, st.st_size));
  return Scan(source, limits);
}

DizScan ScanMemoryForDiz(std::string_view archive, const DizScanLimits& limits) {
  Source source(ArchiveBytes::OfMemory(archive));
  return Scan(source, limits);
}

}  // namespace tovra
