// The value of a line of tovra.cfg against what its key takes, as the key
// table (config/config_keys.h) says: a flag neither Y nor N, a number that
// is none or lies outside its range, blanks at its end that the door keeps
// and that change what it holds; and TAG_UL_DIR without its final "\".
#ifndef TOVRA_INSPECT_VALUE_CHECK_H_
#define TOVRA_INSPECT_VALUE_CHECK_H_

#include <optional>
#include <string_view>
#include <vector>

#include "config/config_keys.h"
#include "config/settings.h"
#include "inspect/check_findings.h"

namespace tovra {

/// What is wrong with `value` (as the door cuts it, to 36 characters) of
/// the line whose key word is `key`, the key `entry` of the table; nothing
/// when it holds what it says.
std::optional<ConfigProblem> CheckValue(const ConfigKey& entry, std::string_view key,
                                        std::string_view value);

/// The prefix directories of `settings` (TAG_UL_DIR) that do not end with
/// their separator: the door puts a name right after the text, so that it
/// opens another data file, and moves uploads to other names, than a
/// directory would hold.
std::vector<ConfigProblem> CheckPrefixDirectories(const Settings& settings);

}  // namespace tovra

#endif  // TOVRA_INSPECT_VALUE_CHECK_H_
