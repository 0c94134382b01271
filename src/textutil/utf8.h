// Reading UTF-8 text: one sequence at a time, valid forms only.
#ifndef TOVRA_TEXTUTIL_UTF8_H_
#define TOVRA_TEXTUTIL_UTF8_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tovra {

/// The code point of the UTF-8 sequence at text[i], and its length in
/// *len; -1 (and *len 1) when no valid sequence starts there: a stray or
/// missing continuation byte, an overlong form, a surrogate, or a code
/// point above U+10FFFF.
int32_t DecodeUtf8(std::string_view text, size_t i, size_t* len);

}  // namespace tovra

#endif  // TOVRA_TEXTUTIL_UTF8_H_
