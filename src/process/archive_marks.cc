/*
 * Recognises archives by comparing a file's first bytes with known signatures; LooksLikeArchive
 * accepts a head as soon as one of the three tests does.
 */
#include "process/archive_marks.h"

namespace tovra {

bool LooksLikeArj(std::string_view head) {
  // Where char is signed, 0xEA would never compare equal without the cast.
  return head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0x60 &&
         static_cast<unsigned char>(head[1]) == 0xEA;
}

bool LooksLikeArc(std::string_view head) {
  if (head.size() < 2 || head[0] != 0x1A) return false;
  const int method = static_cast<unsigned char>(head[1]);
  // A zero in this place marks the end of an ARC archive, not an entry.
  return method >= 1 && method <= 11;
}

bool LooksLikeLibarchiveFormat(std::string_view head) {
  // The lengths are spelled out because some marks hold zero bytes, where a plain C string would
  // end.
  static const std::string_view kAtStart[] = {
      {"PK\x03\x04", 4},
      {"PK\x05\x06", 4},
      {"PK\x07\x08", 4},
      {"7z\xBC\xAF\x27\x1C", 6},
      {"Rar!\x1A\x07", 6},
      {"MSCF", 4},
      {"\x1F\x8B", 2},
      {"\x1F\x9D", 2},
      {"BZh", 3},
      {"\xFD"
       "7zXZ\x00",
       6},
      {"LZIP", 4},
      {"\x28\xB5\x2F\xFD", 4},
      {"\x04\x22\x4D\x18", 4},
      {"\x5D\x00\x00", 3},
  };
  for (std::string_view mark : kAtStart) {
    if (head.starts_with(mark)) return true;
  }
  // LHA's method "-lh5-" after the header's size and checksum; tar's magic.
  if (head.size() >= 7 && head.substr(2, 2) == "-l" && head[6] == '-') return true;
  // The magic fills bytes 257 to 261, hence 262 bytes; on a much shorter head substr would throw.
  return head.size() >= kMarkBytes && head.substr(257, 5) == "ustar";
}

bool LooksLikeArchive(std::string_view head) {
  return LooksLikeArj(head) || LooksLikeArc(head) || LooksLikeLibarchiveFormat(head);
}

}  // namespace tovra
