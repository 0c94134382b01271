// How tovra-inspect shows the bytes of a record: texts of code page 437 for
// a table or for JSON (json_layout.h writes the JSON), bytes in
// hexadecimal, six-byte reals as numbers.
#ifndef TOVRA_INSPECT_DISPLAY_TEXT_H_
#define TOVRA_INSPECT_DISPLAY_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "inspect/json_layout.h"
#include "records/real6.h"

namespace tovra {

/// The bytes as lower-case hexadecimal pairs, `separator` between pairs
/// ("8b 00 39" or "8b0039").
std::string HexBytes(std::string_view bytes, std::string_view separator = "");

/// A text of the BBS for a table cell. Control characters (IsControlCharacter)
/// are escaped (`\x1b`), so that no byte of a
/// record can move the cursor or colour the sysop's terminal. Bytes 128 to
/// 255 become their code page 437 glyphs in UTF-8 when `utf8`; else 128 to
/// 159, which such a terminal may take as controls, are shown as `?` and
/// the others pass as they are.
std::string TableText(std::string_view bytes, bool utf8);

/// A text of the BBS, such as a path of tovra.cfg, for a line of prose:
/// control characters become "?" (Printable); bytes 128 to 255 become
/// their code page 437 glyphs in UTF-8 when `utf8`, else pass as they are.
std::string PlainText(std::string_view bytes, bool utf8);

/// The columns that `shown` takes on a terminal: its UTF-8 code points when
/// `utf8` (every code page 437 glyph is one column wide), else its bytes.
size_t DisplayWidth(std::string_view shown, bool utf8);

/// `text` with every byte that is not part of valid UTF-8 taken as a code
/// page 437 character and written as its glyph in UTF-8.
std::string ValidUtf8(std::string_view text);

/// Puts a text of the BBS into the JSON object `o`: as `name`, translated
/// from code page 437 to UTF-8, and as `name`_hex, its raw bytes.
void PutText(Json& o, const std::string& name, std::string_view bytes);

/// True when `text` is valid UTF-8 (no overlong forms, no surrogates).
bool IsValidUtf8(std::string_view text);

/// The exact value of a six-byte real as a double (a 40-bit significand
/// and an exponent of -128 to 126 always fit one).
double Real6Value(const Real6& r);

/// The value of a six-byte real as a decimal number, as JsonNumber writes
/// it: whole values as integers ("1484", "-32768"), others in the shortest
/// form that reads back as the same value ("0.78125", "1.7014118346e+38").
std::string Real6Text(const Real6& r);

}  // namespace tovra

#endif  // TOVRA_INSPECT_DISPLAY_TEXT_H_
