// The names in a host directory, for Dos::ListDirectory.
#ifndef TOVRA_DOS_DIRECTORY_NAMES_H_
#define TOVRA_DOS_DIRECTORY_NAMES_H_

#include <string>
#include <vector>

namespace tovra {

/// Reads the names of the entries of the host directory `dir`, "." and ".."
/// left out, into `names` in byte order. Returns 0, or the errno of the
/// failure.
int ReadDirectoryNames(const std::string& dir, std::vector<std::string>* names);

/// Sorts `names` in byte order.
void SortNames(std::vector<std::string>& names);

}  // namespace tovra

#endif  // TOVRA_DOS_DIRECTORY_NAMES_H_
