// Names compared the DOS way: with ASCII letters folded (a-z = A-Z).
#ifndef TOVRA_DOS_FOLDED_NAMES_H_
#define TOVRA_DOS_FOLDED_NAMES_H_

#include <string>
#include <string_view>

namespace tovra {

/// True when the two names are equal with ASCII letters folded.
bool FoldedEqual(std::string_view a, std::string_view b);

/// True when `name` matches `pattern`, whose every "?" stands for any one
/// character, with ASCII letters folded.
bool FoldedMatch(std::string_view pattern, std::string_view name);

/// `name` with its letters a-z made A-Z.
std::string FoldedName(std::string_view name);

}  // namespace tovra

#endif  // TOVRA_DOS_FOLDED_NAMES_H_
