#include "archive/member_scan.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include "archive/arc_scan.h"
#include "archive/archive_bytes.h"
#include "archive/arj_scan.h"
#include "archive/libarchive_reader.h"

namespace tovra {
namespace {

MemberScan ScanWithLibarchive(LibarchiveSource& source, const DizScanLimits& limits) {
  LibarchiveOpen opened;
  ArchiveReader a = OpenWithLibarchive(source, &opened);
  if (!a) {
    return MembersEnding(opened == LibarchiveOpen::kUnsupported
                             ? MemberScan::Outcome::kUnsupported
                             : MemberScan::Outcome::kNotReadable);
  }
  MemberScan scan;
  char buf[64 * 1024];
  for (size_t entries = 0;;) {
    archive_entry* e;
    int r = archive_read_next_header(a.get(), &e);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) return MembersEnding(MemberScan::Outcome::kNotReadable);
    if (++entries > limits.max_entries) return MembersEnding(MemberScan::Outcome::kTooManyEntries);
    if (archive_entry_filetype(e) != AE_IFREG || archive_entry_hardlink(e) ||
        archive_entry_symlink(e)) {
      continue;
    }
    // A file whose bytes cannot be read cannot be told by them.
    if (archive_entry_is_encrypted(e)) return MembersEnding(MemberScan::Outcome::kNotReadable);
    MemberSum sum;
    for (;;) {
      la_ssize_t got = archive_read_data(a.get(), buf, sizeof buf);
      if (got == 0) break;
      if (got < 0) return MembersEnding(MemberScan::Outcome::kNotReadable);
      sum.crc = Crc32(std::string_view(buf, static_cast<size_t>(got)), sum.crc);
      sum.size += static_cast<uint64_t>(got);
    }
    if (archive_entry_size_is_set(e) && archive_entry_size(e) >= 0 &&
        static_cast<uint64_t>(archive_entry_size(e)) != sum.size) {
      return MembersEnding(MemberScan::Outcome::kNotReadable);
    }
    scan.members.push_back(sum);
  }
  return scan;
}

MemberScan Scan(LibarchiveSource& source, const DizScanLimits& limits) {
  char head[2];
  std::string_view bytes;
  if (source.bytes.ReadExactly(head, sizeof head, 0)) bytes = std::string_view(head, sizeof head);
  if (LooksLikeArj(bytes)) return ScanArjForMembers(source.bytes, limits);
  if (LooksLikeArc(bytes)) return ScanArcForMembers(source.bytes, limits);
  return ScanWithLibarchive(source, limits);
}

}  // namespace

MemberScan MembersEnding(MemberScan::Outcome outcome) {
  MemberScan scan;
  scan.outcome = outcome;
  return scan;
}

std::optional<MemberScan> MembersEndOfRead(EntryRead read) {
  switch (read) {
    case EntryRead::kBroken:
      return MembersEnding(MemberScan::Outcome::kNotReadable);
    case EntryRead::kUnsupported:
      return MembersEnding(MemberScan::Outcome::kUnsupported);
    case EntryRead::kRead:
      break;
  }
  return std::nullopt;
}

MemberScan MembersOfWalk(WalkEnd end, std::vector<MemberSum> members) {
  switch (end) {
    case WalkEnd::kBroken:
      return MembersEnding(MemberScan::Outcome::kNotReadable);
    case WalkEnd::kTooMany:
      return MembersEnding(MemberScan::Outcome::kTooManyEntries);
    case WalkEnd::kEnd:
    case WalkEnd::kStopped:
      break;
  }
  MemberScan scan;
  scan.members = std::move(members);
  return scan;
}

MemberScan ScanFileForMembers(int fd, const DizScanLimits& limits) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    return MembersEnding(MemberScan::Outcome::kNotReadable);
  }
  LibarchiveSource source(ArchiveBytes::OfFile(fd, st.st_size));
  return Scan(source, limits);
}

MemberScan ScanMemoryForMembers(std::string_view archive, const DizScanLimits& limits) {
  LibarchiveSource source(ArchiveBytes::OfMemory(archive));
  return Scan(source, limits);
}

}  // namespace tovra
