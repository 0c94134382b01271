// Where a setting such as TAG_UL_DIR, or a directory setting, puts its
// files, for tovra-inspect check.
#ifndef TOVRA_INSPECT_NAME_PREFIX_H_
#define TOVRA_INSPECT_NAME_PREFIX_H_

#include <string>
#include <string_view>

#include "config/config_keys.h"
#include "dos/dos_path.h"

namespace tovra {

// Where a setting such as TAG_UL_DIR puts its files: it is a prefix, with
// nothing put between it and a name, so its last component (none when it
// ends with its separator, as it should) begins the names in the directory
// before it.
struct NamePrefix {
  std::string dir;    // the directory, "" for the current one
  std::string start;  // what the names there begin with
};

// The blanks at the end of the setting are no part of it.
inline NamePrefix SplitPrefix(std::string_view setting) {
  DosPathParts parts = SplitDosPath(DosName(setting));
  return {std::string(parts.dir), std::string(parts.name)};
}

// Where a directory setting (HS_UL_DIR, BAD_UL_DIR) puts its files: in the
// directory it names, whether or not it ends with its separator.
inline NamePrefix DirectoryPrefix(std::string_view setting) {
  return {InDirectory(setting, ""), ""};
}

// The directory that the names of a setting go into ("." for the current
// one).
inline std::string DirectoryOf(const NamePrefix& where) {
  return where.dir.empty() ? "." : where.dir;
}

// Where the names of a directory key's value go: right after it, or into
// the directory it names, as its kind says.
inline NamePrefix WhereNamesGo(const ConfigKey& entry, std::string_view value) {
  return entry.kind == KeyKind::kPrefixDirectory ? SplitPrefix(value) : DirectoryPrefix(value);
}

}  // namespace tovra

#endif  // TOVRA_INSPECT_NAME_PREFIX_H_
