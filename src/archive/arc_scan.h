// Finding the DIZ of an ARC archive (System Enhancement Associates' ARC,
// as Debian's arc writes it; PAK's files are read as far as they use ARC's
// methods): the reader of tovra-diz for the format that libarchive lacks.
// Methods 1 and 2 (stored), 3 (packed: runs of a byte), 4 (squeezed:
// Huffman codes over packed), 8 (crunched: LZW of 9 to 12 bits over
// packed) and 9 (squashed: LZW of 9 to 13 bits).
#ifndef TOVRA_ARCHIVE_ARC_SCAN_H_
#define TOVRA_ARCHIVE_ARC_SCAN_H_

#include <string_view>

#include "archive/archive_bytes.h"
#include "archive/diz_scan.h"
#include "archive/member_scan.h"
#include "process/archive_marks.h"

namespace tovra {

/// The DIZ as ScanFileForDiz finds it, in an ARC archive (whose names have
/// no folders: every entry is at the top level). Data whose CRC is wrong,
/// or a broken header, gives kNotReadable; a DIZ packed with a method of
/// those left out (5 to 7, PAK's 10 and 11) kUnsupported.
DizScan ScanArcForDiz(const ArchiveBytes& bytes, const DizScanLimits& limits);

/// The files of an ARC archive, as ScanFileForMembers finds them, each
/// read whole and its CRC checked: broken data or headers give
/// kNotReadable, a method left out kUnsupported.
MemberScan ScanArcForMembers(const ArchiveBytes& bytes, const DizScanLimits& limits);

}  // namespace tovra

#endif  // TOVRA_ARCHIVE_ARC_SCAN_H_
