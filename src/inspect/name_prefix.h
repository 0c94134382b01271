// Where a setting such as TAG_UL_DIR puts its files, for tovra-inspect
// check.
#ifndef TOVRA_INSPECT_NAME_PREFIX_H_
#define TOVRA_INSPECT_NAME_PREFIX_H_

#include <string>
#include <string_view>

namespace tovra {

// Where a setting such as TAG_UL_DIR puts its files: it is a prefix, with
// nothing put between it and a name, so its last component (none when it
// ends with its separator, as it should) begins the names in the directory
// before it.
struct NamePrefix {
  std::string dir;    // the directory, "" for the current one
  std::string start;  // what the names there begin with
};

inline NamePrefix SplitPrefix(std::string_view setting) {
  size_t cut = setting.find_last_of("\\/");
  if (cut != std::string_view::npos) {
    ++cut;
  } else if (setting.size() >= 2 && setting[1] == ':') {
    cut = 2;  // a drive's current directory
  } else {
    cut = 0;
  }
  return {std::string(setting.substr(0, cut)), std::string(setting.substr(cut))};
}

}  // namespace tovra

#endif  // TOVRA_INSPECT_NAME_PREFIX_H_
