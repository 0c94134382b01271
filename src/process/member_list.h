// How tovra-diz hands the door an archive's files (archive/member_scan.h):
// on its standard output, 12 bytes a file, its size (8) and CRC-32 (4),
// little-endian, in the archive's order.
#ifndef TOVRA_PROCESS_MEMBER_LIST_H_
#define TOVRA_PROCESS_MEMBER_LIST_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "textutil/crc32.h"

namespace tovra {

inline constexpr size_t kMemberListEntry = 12;

std::string EncodeMemberList(const std::vector<MemberSum>& members);
/// Nothing when `bytes` is no whole list.
std::optional<std::vector<MemberSum>> DecodeMemberList(std::string_view bytes);

}  // namespace tovra

#endif  // TOVRA_PROCESS_MEMBER_LIST_H_
