#include "dos/diz_scan.h"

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

#include "dos/dos_path.h"

namespace tovra {
namespace {

/// Where the archive's bytes come from: read at an offset, so that the
/// offset of a descriptor shared with the program never moves.
struct Source {
  int fd = -1;              // a file read with pread, or
  std::string_view memory;  // bytes in memory
  int64_t size = 0;
  int64_t position = 0;
  std::vector<char> buffer = std::vector<char>(64 * 1024);

  ssize_t ReadAt(char* out, size_t n, int64_t offset) const {
    if (offset >= size) return 0;
    n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), size - offset));
    if (fd < 0) {
      std::memcpy(out, memory.data() + offset, n);
      return static_cast<ssize_t>(n);
    }
    ssize_t got;
    while ((got = ::pread(fd, out, n, offset)) < 0 && errno == EINTR) {
    }
    return got;
  }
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

struct ArchiveCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};

/// How good a DIZ an entry is: lower is better.
struct Rank {
  size_t depth;  // folders above it
  int name;      // 0 FILE_ID.DIZ, 1 DESC.SDI
  bool operator<(const Rank& o) const { return depth != o.depth ? depth < o.depth : name < o.name; }
};

/// The rank of an entry with this path, or nothing when it is no DIZ or
/// its path leaves the archive's top (".." components, a root, a drive).
/// Both "/" and "\" separate folders; empty and "." components count for
/// nothing ("./FILE_ID.DIZ" is at the top).
std::optional<Rank> RankOfPath(std::string_view path) {
  if (path.empty() || path[0] == '/' || path[0] == '\\') return std::nullopt;
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/' || path[i] == '\\') {
      std::string_view part = path.substr(start, i - start);
      if (part == "..") return std::nullopt;
      if (!part.empty() && part != ".") parts.push_back(part);
      start = i + 1;
    }
  }
  if (parts.empty() || parts.front().find(':') != std::string_view::npos) return std::nullopt;
  // A path that ends with a separator names a folder.
  if (path.back() == '/' || path.back() == '\\') return std::nullopt;
  int name;
  if (FoldedEqual(parts.back(), "FILE_ID.DIZ")) {
    name = 0;
  } else if (FoldedEqual(parts.back(), "DESC.SDI")) {
    name = 1;
  } else {
    return std::nullopt;
  }
  return Rank{parts.size() - 1, name};
}

/// The rank of the entry, when it is a readable regular entry named as a DIZ.
std::optional<Rank> RankOf(archive_entry* e) {
  if (archive_entry_filetype(e) != AE_IFREG) return std::nullopt;
  if (archive_entry_hardlink(e) || archive_entry_symlink(e)) return std::nullopt;
  if (archive_entry_is_encrypted(e)) return std::nullopt;
  const char* path = archive_entry_pathname(e);
  if (!path) return std::nullopt;
  return RankOfPath(path);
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

DizScan Outcome(DizScan::Outcome outcome) {
  DizScan s;
  s.outcome = outcome;
  return s;
}

DizScan Scan(Source& source, const DizScanLimits& limits) {
  std::unique_ptr<archive, ArchiveCloser> a(NewReader());
  if (!a) return Outcome(DizScan::Outcome::kNotReadable);
  archive_read_set_read_callback(a.get(), ReadCallback);
  archive_read_set_seek_callback(a.get(), SeekCallback);
  archive_read_set_skip_callback(a.get(), SkipCallback);
  archive_read_set_callback_data(a.get(), &source);
  if (archive_read_open1(a.get()) != ARCHIVE_OK) return Outcome(DizScan::Outcome::kNotReadable);

  DizScan best = Outcome(DizScan::Outcome::kNone);
  std::optional<Rank> best_rank;
  std::string data;
  for (size_t entries = 0;;) {
    archive_entry* e;
    int r = archive_read_next_header(a.get(), &e);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) return Outcome(DizScan::Outcome::kNotReadable);
    if (++entries > limits.max_entries) return Outcome(DizScan::Outcome::kTooManyEntries);

    std::optional<Rank> rank = RankOf(e);
    if (!rank || (best_rank && !(*rank < *best_rank))) continue;
    switch (ReadEntry(a.get(), limits.max_diz_bytes, data)) {
      case DataRead::kError:
        return Outcome(DizScan::Outcome::kNotReadable);
      case DataRead::kTooLong:
        continue;
      case DataRead::kRead:
        break;
    }
    best_rank = rank;
    best.outcome = DizScan::Outcome::kFound;
    best.text.swap(data);
    best.entry = archive_entry_pathname(e);
    if (rank->depth == 0 && rank->name == 0) break;  // none better can come
  }
  return best;
}

}  // namespace

DizScan ScanFileForDiz(int fd, const DizScanLimits& limits) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    return Outcome(DizScan::Outcome::kNotReadable);
  }
  Source source;
  source.fd = fd;
  source.size = st.st_size;
  return Scan(source, limits);
}

DizScan ScanMemoryForDiz(std::string_view archive, const DizScanLimits& limits) {
  Source source;
  source.memory = archive;
  source.size = static_cast<int64_t>(archive.size());
  return Scan(source, limits);
}

}  // namespace tovra
