#include "inspect/file_systems_check.h"

#include <optional>
#include <string>

#include "config/config_keys.h"
#include "dos/dos_path.h"
#include "inspect/name_prefix.h"

namespace tovra {

std::vector<ConfigProblem> CheckFileSystems(Dos& dos, const Settings& settings) {
  std::vector<ConfigProblem> out;
  auto device = [&](const ConfigKey& entry, const std::string& value) -> std::optional<uint64_t> {
    std::optional<EntryInfo> dir = dos.LookAt(DirectoryOf(WhereNamesGo(entry, value)));
    if (!dir || !dir->directory) return std::nullopt;
    return dir->id.device;
  };
  const std::optional<uint64_t> upload_device =
      device(*FindConfigKey("TAG_UL_DIR"), settings.tag_ul_dir);
  if (!upload_device) return out;
  for (const ConfigKey& entry : kConfigKeys) {
    if (entry.kind != KeyKind::kDirectory) continue;
    for (const auto& [key, value] : ConfigTexts(entry, settings)) {
      // Unset, a key the door can do without names none (one it needs is
      // the current directory). Equal to TAG_UL_DIR (compared exactly),
      // HS_UL_DIR's files stay where HS/Link put them.
      if ((value.empty() && !entry.needed) || SameDosText(value, settings.tag_ul_dir)) continue;
      std::optional<uint64_t> here = device(entry, value);
      if (here && *here != *upload_device) {
        out.push_back({ConfigProblem::Kind::kOtherFileSystem, key, value, settings.tag_ul_dir, ""});
      }
    }
  }
  return out;
}

}  // namespace tovra
