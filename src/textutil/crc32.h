// CRC-32, the checksum of zip and Ethernet (reflected polynomial 0xEDB88320).
#ifndef TOVRA_TEXTUTIL_CRC32_H_
#define TOVRA_TEXTUTIL_CRC32_H_

#include <cstdint>
#include <string_view>

namespace tovra {

/// The CRC-32 of `bytes`, carried on from `crc` (the CRC-32 of what came
/// before them; 0 to begin).
uint32_t Crc32(std::string_view bytes, uint32_t crc = 0);

/// A file of an archive, as the duplicate check by content knows it: its
/// size and the CRC-32 of its bytes, which every archive format keeps (or
/// its reader works out) alike.
struct MemberSum {
  uint64_t size = 0;
  uint32_t crc = 0;

  auto operator<=>(const MemberSum&) const = default;
};

}  // namespace tovra

#endif  // TOVRA_TEXTUTIL_CRC32_H_
