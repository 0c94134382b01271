// Code page 437, the character set of the BBS and its callers' screens, for
// showing its upper half on a UTF-8 terminal.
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

}  // namespace tovra

#endif  // TOVRA_DOOR_CP437_H_
