// Finding the DIZ of an ARJ archive (the format of Robert Jung's ARJ, as
// Debian's arj writes it): the reader of tovra-diz for the format that
// libarchive lacks. Methods 0 (stored), 1 to 3 (LZ77 with Huffman codes,
// one decoder for all three) and 4 (LZ77 with plain bit codes).
#ifndef TOVRA_ARCHIVE_ARJ_SCAN_H_
#define TOVRA_ARCHIVE_ARJ_SCAN_H_

#include <string_view>

#include "archive/archive_bytes.h"
#include "archive/diz_scan.h"
#include "archive/member_scan.h"
#include "process/archive_marks.h"

namespace tovra {

/// The DIZ as ScanFileForDiz finds it, in an ARJ archive. Not a DIZ: a
/// directory or label entry, a garbled (password) entry, a part of a
/// volume set. A header or data whose CRC is wrong gives kNotReadable; a
/// DIZ packed with another method kUnsupported.
DizScan ScanArjForDiz(const ArchiveBytes& bytes, const DizScanLimits& limits);

/// The files of an ARJ archive, as ScanFileForMembers finds them, each
/// read whole and its CRC-32 checked: a garbled (password) entry or a part
/// of a volume set gives kNotReadable, as does data whose CRC is wrong; a
/// file packed with another method kUnsupported.
MemberScan ScanArjForMembers(const ArchiveBytes& bytes, const DizScanLimits& limits);

}  // namespace tovra

#endif  // TOVRA_ARCHIVE_ARJ_SCAN_H_
