/*
 * Takes the first locale variable that is set and not empty and searches its value for either
 * spelling of UTF-8, ignoring ASCII case; the environment is read only once the descriptor has
 * proved to be a terminal.
 */
#include "dos/utf8_terminal.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace tovra {
namespace {

// `word` must be given in lower case, because only `text` is folded.
bool ContainsFolded(std::string_view text, std::string_view word) {
  if (word.size() > text.size()) return false;
  for (size_t i = 0; i + word.size() <= text.size(); ++i) {
    size_t j = 0;
    while (j < word.size()) {
      char c = text[i + j];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != word[j]) break;
      ++j;
    }
    if (j == word.size()) return true;
  }
  return false;
}

}  // namespace

bool LocaleIsUtf8(const char* lc_all, const char* lc_ctype, const char* lang) {
  for (const char* value : {lc_all, lc_ctype, lang}) {
    if (value == nullptr || *value == '\0') continue;
    return ContainsFolded(value, "utf-8") || ContainsFolded(value, "utf8");
  }
  return false;
}

bool IsUtf8Terminal(int fd) {
  return ::isatty(fd) == 1 &&
         LocaleIsUtf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
}

}  // namespace tovra
