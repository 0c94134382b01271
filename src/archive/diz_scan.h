// Finding an archive's FILE_ID.DIZ (or DESC.SDI), in this
// process: the work that the DIZ reader's confined child does, and what its
// fuzz target runs. Nothing is extracted; nothing is written anywhere.
#ifndef TOVRA_ARCHIVE_DIZ_SCAN_H_
#define TOVRA_ARCHIVE_DIZ_SCAN_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "process/diz_limits.h"

namespace tovra {

struct DizScan {
  enum class Outcome {
    kFound,           // text holds the entry's bytes
    kNone,            // a readable archive without a DIZ
    kNotReadable,     // damaged, or broken on purpose
    kUnsupported,     // bytes of no format read here, or a DIZ of a method left out
    kTooManyEntries,  // more than max_entries before the DIZ was settled
  };
  Outcome outcome = Outcome::kNone;
  std::string text;
  std::string entry;  // the path of the entry found, as the archive has it
};

/// Looks through the archive for the DIZ: a regular entry named FILE_ID.DIZ,
/// else DESC.SDI, letter case ignored; one at the top level before one in a
/// folder, FILE_ID.DIZ before DESC.SDI in the same folder depth, the first
/// of equal rank. Not an entry of the kind: a directory, a symbolic or hard
/// link, an encrypted entry, one whose path has a ".." component or starts
/// at the root or a drive, one longer than max_diz_bytes. The first
/// top-level FILE_ID.DIZ ends the search. An error of the archive before the
/// DIZ is settled gives kNotReadable.
///
/// The format is told by the archive's first bytes, never by its name.
/// Formats: ARJ (archive/arj_scan.h) and ARC (archive/arc_scan.h) with readers of
/// their own; with libarchive zip, 7z, rar (4 and 5), lha/lzh, cab and tar,
/// bare or compressed with gzip, bzip2, xz, lzma, lzip, zstd, lz4 or
/// compress (as far as this libarchive has them built in: never an
/// external program).
DizScan ScanFileForDiz(int fd, const DizScanLimits& limits);
DizScan ScanMemoryForDiz(std::string_view archive, const DizScanLimits& limits);

}  // namespace tovra

#endif  // TOVRA_ARCHIVE_DIZ_SCAN_H_
