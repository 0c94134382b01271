/*
 * Packs each file's size and CRC-32 into 12 little-endian bytes and unpacks them again; both
 * directions have to keep the same field order and widths.
 */
#include "process/member_list.h"

namespace tovra {

std::string EncodeMemberList(const std::vector<MemberSum>& members) {
  std::string out;
  out.reserve(members.size() * kMemberListEntry);
  for (const MemberSum& m : members) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((m.size >> (8 * i)) & 0xFF));
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((m.crc >> (8 * i)) & 0xFF));
  }
  return out;
}

std::optional<std::vector<MemberSum>> DecodeMemberList(std::string_view bytes) {
  // Empty input passes and gives an empty list, not nothing; 13 bytes, one entry and a stray byte,
  // are refused.
  if (bytes.size() % kMemberListEntry != 0) return std::nullopt;
  std::vector<MemberSum> out;
  out.reserve(bytes.size() / kMemberListEntry);
  for (size_t at = 0; at < bytes.size(); at += kMemberListEntry) {
    MemberSum m;
    for (int i = 0; i < 8; ++i) m.size |= uint64_t{static_cast<uint8_t>(bytes[at + i])} << (8 * i);
    for (int i = 0; i < 4; ++i) {
      m.crc |= uint32_t{static_cast<uint8_t>(bytes[at + 8 + i])} << (8 * i);
    }
    out.push_back(m);
  }
  return out;
}

}  // namespace tovra
