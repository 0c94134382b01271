// Code page 437, the character set of the BBS and its callers' screens, for
// showing its upper half on a UTF-8 terminal, and on any other screen
// without its 8-bit terminal controls.
#ifndef TOVRA_DOOR_CP437_H_
#define TOVRA_DOOR_CP437_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace tovra {

/// The Unicode code point of the glyph that code page 437 shows for `byte`.
/// Bytes below 128 map to themselves.
uint32_t Cp437CodePoint(uint8_t byte);

/// `bytes` with every byte from 128 to 255 replaced by its glyph in UTF-8;
/// bytes below 128 pass as they are.
std::string Cp437ToUtf8(std::string_view bytes);

/// True for the bytes 128 to 159, which a terminal that is not UTF-8 may
/// take as 8-bit controls (0x9B is CSI, the start of an escape sequence).
inline bool IsEightBitControl(uint8_t byte) { return byte >= 0x80 && byte <= 0x9F; }

/// `bytes` with every byte from 128 to 159 replaced by '?'.
std::string HideEightBitControls(std::string_view bytes);

}  // namespace tovra

#endif  // TOVRA_DOOR_CP437_H_
