// Code page 437, the character set of the BBS and its callers' screens: its
// upper half shown on a UTF-8 terminal, and on any other screen without its
// 8-bit terminal controls; and Unicode text turned back into it.
#ifndef TOVRA_TEXTUTIL_CP437_H_
#define TOVRA_TEXTUTIL_CP437_H_

#include <cstdint>
#include <optional>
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

/// The byte that code page 437 has for the code point `cp`: itself below
/// 128, else the byte of the upper half that shows that glyph; nothing
/// when the code page has no such glyph.
std::optional<uint8_t> Cp437ByteOf(uint32_t cp);

}  // namespace tovra

#endif  // TOVRA_TEXTUTIL_CP437_H_
