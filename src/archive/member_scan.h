// The files of an archive, each its size and the CRC-32 of its bytes,
// worked out from the bytes themselves (every member read whole, in this
// process): what tovra-diz tells the duplicate check by content, the same
// for the same files whatever the format, the tool or the packing.
// Nothing is extracted; nothing is written anywhere.
#ifndef TOVRA_ARCHIVE_MEMBER_SCAN_H_
#define TOVRA_ARCHIVE_MEMBER_SCAN_H_

#include <optional>
#include <string_view>
#include <vector>

#include "archive/diz_pick.h"
#include "process/diz_limits.h"
#include "textutil/crc32.h"

namespace tovra {

struct MemberScan {
  enum class Outcome {
    kRead,            // members holds every file of the archive
    kNotReadable,     // damaged, a member encrypted or garbled, a part of a volume set
    kUnsupported,     // bytes of no format read here, or a member packed with a method left out
    kTooManyEntries,  // more than max_entries entries
  };
  Outcome outcome = Outcome::kRead;
  /// Each regular file's size and CRC-32, in the archive's order, empty
  /// ones too; no directory, link, label or device.
  std::vector<MemberSum> members;
};

/// A scan that ends with `outcome` and no members.
MemberScan MembersEnding(MemberScan::Outcome outcome);

/// What the readers of tovra-diz's own find of an archive's files: the
/// scan that a read of a file's data ends (nothing when it was read), and
/// the scan of `members` when the walk through the entries ended `end`.
std::optional<MemberScan> MembersEndOfRead(EntryRead read);
MemberScan MembersOfWalk(WalkEnd end, std::vector<MemberSum> members);

/// The files of the archive, as its first bytes tell its format (the
/// formats of archive/diz_scan.h).
MemberScan ScanFileForMembers(int fd, const DizScanLimits& limits);
MemberScan ScanMemoryForMembers(std::string_view archive, const DizScanLimits& limits);

}  // namespace tovra

#endif  // TOVRA_ARCHIVE_MEMBER_SCAN_H_
