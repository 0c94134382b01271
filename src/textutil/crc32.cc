/*
 * Computes the checksum a byte at a time from a 256-entry table that the first call builds and
 * later calls share.
 */
#include "textutil/crc32.h"

#include <array>

namespace tovra {
namespace {

const std::array<uint32_t, 256>& Table() {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  return table;
}

}  // namespace

uint32_t Crc32(std::string_view bytes, uint32_t crc) {
  const std::array<uint32_t, 256>& table = Table();
  // Undoes the final inversion of the previous call, so a text may be passed in pieces.
  crc = ~crc;
  for (char c : bytes) crc = table[(crc ^ static_cast<uint8_t>(c)) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

}  // namespace tovra
