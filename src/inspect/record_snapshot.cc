/*
 * Takes the file's length once, right after the open, and sizes one buffer from it, so bytes added
 * later are left out.
 */
#include "inspect/record_snapshot.h"

#include <algorithm>

namespace tovra {
namespace {

// Reads are made in pieces of about this size.
constexpr size_t kChunkBytes = 64 * 1024;

}  // namespace

RecordSnapshot ReadRecordSnapshot(Dos& dos, std::string_view dos_path, size_t record_size,
                                  Site site) {
  RecordSnapshot snap;
  snap.record_size = record_size;
  FileHandle f = dos.Open(dos_path, OpenMode::kRead, site);
  snap.file_size = dos.Size(f, site);
  // Only whole records count: 250 bytes in records of 100 give 200 wanted. A record_size of 0
  // would divide by zero in record_count().
  size_t wanted = static_cast<size_t>(snap.record_count()) * record_size;
  snap.bytes.resize(wanted);
  size_t got = 0;
  while (got < wanted) {
    size_t n = dos.Read(f, snap.bytes.data() + got, std::min(kChunkBytes, wanted - got), site);
    if (n == 0) {
      RunTimeError(kDiskReadError,
                   {"reading", std::string(dos_path), dos.HostPathForReport(dos_path)}, site);
    }
    got += n;
  }
  dos.Close(f, site);
  return snap;
}

}  // namespace tovra
