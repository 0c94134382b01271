/*
 * Compares and upper-cases names byte by byte through one shared ASCII fold, so bytes outside a-z
 * stay as they are in any locale.
 */
#include "dos/folded_names.h"

namespace tovra {
namespace {

char Fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool FoldedEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Fold(a[i]) != Fold(b[i])) return false;
  }
  return true;
}

bool FoldedMatch(std::string_view pattern, std::string_view name) {
  // A "?" never stands for nothing: "A?.TXT" matches "ab.txt" but not "a.txt".
  if (pattern.size() != name.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (pattern[i] != '?' && Fold(pattern[i]) != Fold(name[i])) return false;
  }
  return true;
}

std::string FoldedName(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = Fold(c);
  return out;
}

}  // namespace tovra
