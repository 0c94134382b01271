/*
 * Both functions ask IsControlCharacter byte by byte, so Printable keeps the length and empty text
 * holds no control character.
 */
#include "textutil/printable.h"

#include <algorithm>

namespace tovra {

bool HasControlCharacter(std::string_view text) {
  return std::any_of(text.begin(), text.end(), IsControlCharacter);
}

std::string Printable(std::string_view text) {
  std::string out(text);
  std::replace_if(out.begin(), out.end(), IsControlCharacter, '?');
  return out;
}

}  // namespace tovra
