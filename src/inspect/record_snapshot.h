// A record file of the BBS read whole, for looking at only: opened for
// reading (never for writing), read in whole records and closed again.
#ifndef TOVRA_INSPECT_RECORD_SNAPSHOT_H_
#define TOVRA_INSPECT_RECORD_SNAPSHOT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dos/dos.h"

namespace tovra {

struct RecordSnapshot {
  size_t record_size = 0;
  /// The file's length when it was opened.
  int64_t file_size = 0;
  /// The whole records, one after the other.
  std::string bytes;

  int64_t record_count() const { return file_size / static_cast<int64_t>(record_size); }
  /// Bytes after the last whole record (a partial record), 0 to size - 1.
  int64_t partial_bytes() const { return file_size % static_cast<int64_t>(record_size); }
  /// The bytes of record `index` (0 to record_count() - 1).
  std::string_view Record(int64_t index) const {
    return std::string_view(bytes).substr(static_cast<size_t>(index) * record_size, record_size);
  }
};

/// Opens the existing file at `dos_path` for reading and reads its whole
/// records. A failed open, read or close stops with its DOS error number;
/// a file that gets shorter while it is read stops with 100.
RecordSnapshot ReadRecordSnapshot(Dos& dos, std::string_view dos_path, size_t record_size,
                                  Site site = std::source_location::current());

}  // namespace tovra

#endif  // TOVRA_INSPECT_RECORD_SNAPSHOT_H_
