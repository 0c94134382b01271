// Integers to decimal text and back.
#ifndef TOVRA_TEXTUTIL_NUMBERS_H_
#define TOVRA_TEXTUTIL_NUMBERS_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace tovra {

/// The decimal digits of `v` without leading zeros or fill, "-" first when
/// negative; 0 gives "0".
std::string IntToText(int32_t v);

/// Reads a whole text as a number and keeps its low 16 bits as a signed
/// 16-bit integer (two's complement); 0 when the text is not a number.
///
/// Syntax: blanks (code 32 only), an optional "+" or "-", then either "$"
/// and hexadecimal digits or decimal digits, at least one digit, and nothing
/// after them (a trailing blank makes the text no number). A decimal
/// magnitude above 2147483647 or a hexadecimal value above $FFFFFFFF is no
/// number. So 40000 gives -25536, 65536 gives 0, $FFFF gives -1.
int16_t TextToInt(std::string_view text);

/// Whether the whole text is a number by the rules of TextToInt (so that
/// TextToInt's 0 for "0" can be told from its 0 for no number).
bool IsNumber(std::string_view text);

/// The same reading with all 32 bits kept: a hexadecimal value is read as a
/// 32-bit two's complement ($FFFFFFFF gives -1) and "-" negates it modulo
/// 2^32. The magnitude limit holds for either sign, so "-2147483648" is no
/// number and gives 0 (write it as "-$80000000" or "$80000000").
int32_t TextToLongInt(std::string_view text);

}  // namespace tovra

#endif  // TOVRA_TEXTUTIL_NUMBERS_H_
