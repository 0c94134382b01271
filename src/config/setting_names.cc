#include "config/setting_names.h"

#include "config/config_keys.h"
#include "dos/dos_path.h"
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
  // A file setting it equals, in the order the run opens them.
  for (const ConfigKey& key : kConfigKeys) {
    if (key.kind != KeyKind::kFile && key.kind != KeyKind::kDataFile &&
        key.kind != KeyKind::kProgram) {
      continue;
    }
    for (const auto& [name, text] : ConfigTexts(key, settings)) {
      const std::string value = ConfigPath(key, settings, text);
      if (!SameText(dos_path, value)) continue;
      if (!value.empty()) return name;
      std::string unset = name + ", not set";
      if (settings.lf_line_ends) unset += ": tovra.cfg has lines ended by LF alone";
      return unset;
    }
  }
  // Else the directory setting it lies in: the deepest, of equal ones the
  // first.
  std::string found;
  size_t depth = 0;
  for (const ConfigKey& key : kConfigKeys) {
    if (key.kind != KeyKind::kDirectory && key.kind != KeyKind::kPrefixDirectory) continue;
    for (const auto& [name, text] : ConfigTexts(key, settings)) {
      const std::string_view value = DosName(text);
      if (value.size() > depth && SamePrefix(dos_path, value)) {
        found = name;
        depth = value.size();
      }
    }
  }
  return found;
}

void NameSettingsInStops(const Settings& settings) {
  SetSettingNamer(
      [settings](std::string_view dos_path) { return SettingOfPath(settings, dos_path); });
}

}  // namespace tovra
