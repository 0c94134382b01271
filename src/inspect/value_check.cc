#include "inspect/value_check.h"

#include <string>

#include "dos/dos_path.h"
#include "textutil/numbers.h"

namespace tovra {
namespace {

using Kind = ConfigProblem::Kind;

// What the door holds for `value` of `entry`, written out: a port as the
// line it names when TOVRA_LINE is unset (the key's meaning).
std::string Held(const ConfigKey& entry, std::string_view key, std::string_view value) {
  Settings settings;
  KitSettings kit;
  StoreConfigValue(entry, key, value, settings, kit);
  const std::string held = HeldConfigValue(entry, settings, kit);
  return entry.kind == KeyKind::kComPort ? "/dev/ttyS" + held : held;
}

bool IsNumberKind(KeyKind kind) {
  return kind == KeyKind::kNumber || kind == KeyKind::kComPort || kind == KeyKind::kByte;
}

}  // namespace

std::optional<ConfigProblem> CheckValue(const ConfigKey& entry, std::string_view key,
                                        std::string_view value) {
  // A path's blanks at its end are no part of it; LOCKED_BAUD is used by
  // no operation.
  if (IsPathKind(entry.kind) || entry.kind == KeyKind::kBaudText) return std::nullopt;
  const std::string k(key);
  const std::string written(value);
  const std::string held = Held(entry, key, value);
  const size_t end = value.find_last_not_of(' ');
  const std::string_view trimmed = value.substr(0, end == std::string_view::npos ? 0 : end + 1);
  if (trimmed.size() != value.size()) {
    const std::string without = Held(entry, key, trimmed);
    if (without != held) return ConfigProblem{Kind::kTrailingBlanks, k, written, held, without};
  }
  if (entry.kind == KeyKind::kFlag) {
    if (value != "Y" && value != "N") return ConfigProblem{Kind::kFlagNotY, k, written, held, ""};
    return std::nullopt;
  }
  if (!IsNumberKind(entry.kind)) return std::nullopt;
  if (!IsNumber(value)) return ConfigProblem{Kind::kNotANumber, k, written, held, ""};
  const int32_t n = TextToLongInt(value);
  if (n < entry.range.min || n > entry.range.max) {
    return ConfigProblem{
        Kind::kOutOfRange, k, written, held,
        std::to_string(entry.range.min) + " to " + std::to_string(entry.range.max)};
  }
  return std::nullopt;
}

std::vector<ConfigProblem> CheckPrefixDirectories(const Settings& settings) {
  std::vector<ConfigProblem> out;
  for (const ConfigKey& entry : kConfigKeys) {
    if (entry.kind != KeyKind::kPrefixDirectory) continue;
    for (const auto& [key, value] : ConfigTexts(entry, settings)) {
      // Empty, it is the current directory; "C:" the drive's.
      if (value.empty() || SplitDosPath(DosName(value)).name.empty()) continue;
      out.push_back({Kind::kNoFinalSeparator, key, value, settings.UploadsPath(), ""});
    }
  }
  return out;
}

}  // namespace tovra
