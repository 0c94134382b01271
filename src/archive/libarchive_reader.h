// An archive opened with libarchive, for the scans of tovra-diz: its bytes
// read at an offset (never moving the descriptor's), and a reader for the
// formats a BBS sees, with only the decompressors that this libarchive has
// built in (a missing one would run an external program).
#ifndef TOVRA_ARCHIVE_LIBARCHIVE_READER_H_
#define TOVRA_ARCHIVE_LIBARCHIVE_READER_H_

#include <archive.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "archive/archive_bytes.h"

namespace tovra {

/// libarchive's view of the archive's bytes: where it is, and a buffer.
struct LibarchiveSource {
  ArchiveBytes bytes;
  int64_t size = 0;
  int64_t position = 0;
  std::vector<char> buffer = std::vector<char>(64 * 1024);

  explicit LibarchiveSource(ArchiveBytes b) : bytes(b), size(b.Size()) {}
};

struct ArchiveCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};
using ArchiveReader = std::unique_ptr<archive, ArchiveCloser>;

/// How opening the archive went.
enum class LibarchiveOpen {
  kOpen,
  kDamaged,      // bytes of a format read here that cannot be opened
  kUnsupported,  // bytes of no format read here
};

/// Opens the archive of `source` (which must outlive the reader); the
/// reader is null unless `*opened` is kOpen.
ArchiveReader OpenWithLibarchive(LibarchiveSource& source, LibarchiveOpen* opened);

}  // namespace tovra

#endif  // TOVRA_ARCHIVE_LIBARCHIVE_READER_H_
