/*
 * Chooses a reader by an archive's first two bytes and, for formats left to libarchive, walks the
 * entries to find the best DIZ. File and memory input are wrapped as the same kind of source and
 * share that path. DizPick holds the best candidate between entries, and an error or too many
 * entries discards it.
 */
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
#include "archive/libarchive_reader.h"

namespace tovra {
namespace {

/// The rank of the entry, when it is a readable regular entry named as a DIZ.
std::optional<DizRank> RankOf(archive_entry* e, const DizPick& pick) {
  // The type, link and encryption tests come before the ranking, so an entry that fails them
  // cannot block a later one of lower rank.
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
  // The string is reused between entries and may hold part of one that was too long, or be in a
  // moved-from state.
  out.clear();
  char buf[4096];
  for (;;) {
    la_ssize_t got = archive_read_data(a, buf, sizeof buf);
    if (got == 0) return DataRead::kRead;
    if (got < 0) return DataRead::kError;
    // Tested before appending, so out stays within max and a huge entry is given up at the first
    // block that crosses it.
    if (out.size() + static_cast<size_t>(got) > max) return DataRead::kTooLong;
    out.append(buf, static_cast<size_t>(got));
  }
}

DizScan ScanWithLibarchive(LibarchiveSource& source, const DizScanLimits& limits) {
  LibarchiveOpen opened;
  ArchiveReader a = OpenWithLibarchive(source, &opened);
  if (!a) {
    return ScanEnding(opened == LibarchiveOpen::kUnsupported ? DizScan::Outcome::kUnsupported
                                                             : DizScan::Outcome::kNotReadable);
  }

  DizPick pick;
  std::string data;
  for (size_t entries = 0;;) {
    archive_entry* e;
    int r = archive_read_next_header(a.get(), &e);
    if (r == ARCHIVE_EOF) break;
    // Libarchive's warnings and retries are not below ARCHIVE_WARN, so such entries are still
    // looked at; only failed and fatal results end the scan.
    if (r < ARCHIVE_WARN) return ScanEnding(DizScan::Outcome::kNotReadable);
    // Entries of every kind count, not only DIZ candidates, and passing the limit drops a nested
    // DIZ already taken.
    if (++entries > limits.max_entries) return ScanEnding(DizScan::Outcome::kTooManyEntries);

    std::optional<DizRank> rank = RankOf(e, pick);
    if (!rank) continue;
    switch (ReadEntry(a.get(), limits.max_diz_bytes, data)) {
      case DataRead::kError:
        return ScanEnding(DizScan::Outcome::kNotReadable);
      case DataRead::kTooLong:
        // Goes on with the outer loop; reading the next header skips the rest of this entry's
        // data.
        continue;
      case DataRead::kRead:
        break;
    }
    pick.Take(*rank, std::move(data), archive_entry_pathname(e));
    // Stopping here means that damage further on in the archive does not affect the result.
    if (pick.Settled()) break;
  }
  return pick.Result();
}

/// The reader that the archive's first bytes call for (whatever its name
/// says): ARJ and ARC by readers of this program, the rest by libarchive.
DizScan Scan(LibarchiveSource& source, const DizScanLimits& limits) {
  char head[2];
  std::string_view bytes;
  // If the two bytes cannot be read, the view stays empty and the unset buffer is not looked at.
  if (source.bytes.ReadExactly(head, sizeof head, 0)) bytes = std::string_view(head, sizeof head);
  if (LooksLikeArj(bytes)) return ScanArjForDiz(source.bytes, limits);
  if (LooksLikeArc(bytes)) return ScanArcForDiz(source.bytes, limits);
  return ScanWithLibarchive(source, limits);
}

}  // namespace

DizScan ScanFileForDiz(int fd, const DizScanLimits& limits) {
  struct stat st;
  // The size from fstat bounds the source, so only a regular file will do. The descriptor is left
  // open for the caller.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    return ScanEnding(DizScan::Outcome::kNotReadable);
  }
  LibarchiveSource source(ArchiveBytes::OfFile(fd, st.st_size));
  return Scan(source, limits);
}

DizScan ScanMemoryForDiz(std::string_view archive, const DizScanLimits& limits) {
  LibarchiveSource source(ArchiveBytes::OfMemory(archive));
  return Scan(source, limits);
}

}  // namespace tovra
