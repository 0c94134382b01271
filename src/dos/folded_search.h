// Finding a name in a host directory the DOS way: as spelled, else with
// ASCII letters folded (a-z = A-Z), the first in byte order of several.
#ifndef TOVRA_DOS_FOLDED_SEARCH_H_
#define TOVRA_DOS_FOLDED_SEARCH_H_

#include <string>
#include <string_view>

namespace tovra {

/// Searches the directory open as `dir_fd` for a name equal to `name` with
/// letters folded. Returns 0 and sets `found`, ENOENT, or the errno of a
/// listing that failed.
int SearchFoldedAt(int dir_fd, std::string_view name, std::string* found);

/// The same for the directory at the host path `dir`.
int SearchFolded(const std::string& dir, std::string_view name, std::string* found);

/// `name` in the directory open as `dir_fd`: as spelled when it is there,
/// else as SearchFoldedAt finds it.
int FindEntryAt(int dir_fd, std::string_view name, std::string* found);

/// True when the two names are equal with ASCII letters folded.
bool FoldedEqual(std::string_view a, std::string_view b);

}  // namespace tovra

#endif  // TOVRA_DOS_FOLDED_SEARCH_H_
