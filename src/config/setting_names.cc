#include "config/setting_names.h"

#include <utility>

#include "dos/folded_names.h"
#include "dos/stop.h"

namespace tovra {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// `a` equals `b` up to `b`'s length, letters folded, either separator.
bool SamePrefix(std::string_view a, std::string_view b) {
  if (a.size() < b.size()) return false;
  for (size_t i = 0; i < b.size(); ++i) {
    if (IsSeparator(a[i]) && IsSeparator(b[i])) continue;
    if (!FoldedEqual(a.substr(i, 1), b.substr(i, 1))) return false;
  }
  return true;
}

bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && SamePrefix(a, b);
}

}  // namespace

std::string SettingOfPath(const Settings& settings, std::string_view dos_path) {
  const std::pair<const char*, std::string> files[] = {
      {"CALLER_LOG_PATH", settings.caller_log_path},
      {"USER_LST_PATH", settings.user_lst_path},
      {"ULDIR_DAT", settings.UploadsPath()},
      {"SYSOP_LOG_PATH", settings.sysop_log_path},
      {"UL_TEST", settings.ul_test},
  };
  for (const auto& [name, value] : files) {
    if (!SameText(dos_path, value)) continue;
    if (!value.empty()) return name;
    std::string unset = std::string(name) + ", not set";
    if (settings.lf_line_ends) unset += ": tovra.cfg has lines ended by LF alone";
    return unset;
  }
  const std::pair<const char*, const std::string*> dirs[] = {
      {"HS_UL_DIR", &settings.hs_ul_dir},
      {"TAG_UL_DIR", &settings.tag_ul_dir},
      {"BAD_UL_DIR", &settings.bad_ul_dir},
  };
  for (const auto& [name, value] : dirs) {
    if (!value->empty() && SamePrefix(dos_path, *value)) return name;
  }
  return "";
}

void NameSettingsInStops(const Settings& settings) {
  SetSettingNamer(
      [settings](std::string_view dos_path) { return SettingOfPath(settings, dos_path); });
}

}  // namespace tovra
