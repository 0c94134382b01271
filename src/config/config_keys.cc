#include "config/config_keys.h"

#include "dos/dos_path.h"
#include "dos/folded_names.h"
#include "textutil/numbers.h"

namespace tovra {
namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

std::string Cut(std::string_view text, size_t width) { return std::string(text.substr(0, width)); }

// A kNumber value: below the range (or no number) the unset value, above
// it the range's top.
int RangedNumber(const ConfigKey& entry, std::string_view value) {
  int32_t n = TextToLongInt(value);
  if (n < entry.range.min) return TextToLongInt(entry.unset);
  return n > entry.range.max ? entry.range.max : n;
}

uint8_t ByteNumber(const ConfigKey& entry, std::string_view value) {
  int n = TextToInt(value);
  return static_cast<uint8_t>(entry.kind == KeyKind::kComPort ? n - 1 : n);
}

// The same table checked once, when the program is built: every key's
// kind kept in a field of its type.
constexpr bool KindFitsTarget(const ConfigKey& k) {
  switch (k.kind) {
    case KeyKind::kPrefixDirectory:
    case KeyKind::kDirectory:
      // The door makes and takes names in every directory it is given.
      if (!k.writes) return false;
      [[fallthrough]];
    case KeyKind::kDataFile:
    case KeyKind::kFile:
    case KeyKind::kProgram:
      return k.family
                 ? std::holds_alternative<std::map<std::string, std::string> Settings::*>(k.target)
                 : std::holds_alternative<std::string Settings::*>(k.target);
    case KeyKind::kFlag:
      return std::holds_alternative<bool Settings::*>(k.target);
    case KeyKind::kNumber:
      return std::holds_alternative<int Settings::*>(k.target) && k.range.min <= k.range.max;
    case KeyKind::kComPort:
    case KeyKind::kByte:
      return std::holds_alternative<uint8_t KitSettings::*>(k.target) &&
             k.range.min <= k.range.max && k.range.max > 0;
    case KeyKind::kBaudText:
      return std::holds_alternative<std::string KitSettings::*>(k.target);
  }
  return false;
}

constexpr bool TableIsSound() {
  for (const ConfigKey& k : kConfigKeys) {
    if (!KindFitsTarget(k) || k.name.empty() || k.name.size() > kConfigKeyWidth ||
        k.width > kConfigValueWidth || k.read_by.empty() || k.meaning.empty()) {
      return false;
    }
  }
  return true;
}
static_assert(TableIsSound(), "a key of tovra.cfg whose kind, field or widths do not agree");

}  // namespace

bool IsPathKind(KeyKind kind) {
  return kind == KeyKind::kPrefixDirectory || kind == KeyKind::kDirectory ||
         kind == KeyKind::kDataFile || kind == KeyKind::kFile || kind == KeyKind::kProgram;
}

const ConfigKey* FindConfigKey(std::string_view key) {
  for (const ConfigKey& entry : kConfigKeys) {
    if (entry.family ? key.size() > entry.name.size() && key.starts_with(entry.name)
                     : key == entry.name) {
      return &entry;
    }
  }
  return nullptr;
}

void StoreConfigValue(const ConfigKey& entry, std::string_view key, std::string_view value,
                      Settings& settings, KitSettings& kit) {
  std::visit(Overloaded{
                 [&](std::string Settings::*field) { settings.*field = Cut(value, entry.width); },
                 [&](bool Settings::*field) { settings.*field = value == "Y"; },
                 [&](int Settings::*field) { settings.*field = RangedNumber(entry, value); },
                 [&](std::map<std::string, std::string> Settings::*field) {
                   (settings.*field)[FoldedName(key.substr(entry.name.size()))] =
                       Cut(value, entry.width);
                 },
                 [&](uint8_t KitSettings::*field) { kit.*field = ByteNumber(entry, value); },
                 [&](std::string KitSettings::*field) {
                   kit.*field = Cut(std::string(value) + " BAUD,N,8,1", entry.width);
                 },
             },
             entry.target);
}

std::vector<std::pair<std::string, std::string>> ConfigTexts(const ConfigKey& entry,
                                                             const Settings& settings) {
  std::vector<std::pair<std::string, std::string>> out;
  if (!IsPathKind(entry.kind)) return out;
  if (auto* field = std::get_if<std::string Settings::*>(&entry.target)) {
    out.emplace_back(entry.name, settings.**field);
  } else if (auto* family =
                 std::get_if<std::map<std::string, std::string> Settings::*>(&entry.target)) {
    for (const auto& [extension, text] : settings.**family) {
      out.emplace_back(std::string(entry.name) + extension, text);
    }
  }
  return out;
}

std::string ConfigPath(const ConfigKey& entry, const Settings& settings, const std::string& text) {
  return entry.kind == KeyKind::kDataFile ? AfterPrefix(settings.tag_ul_dir, text) : text;
}

bool ConfigKeyIsSet(const ConfigKey& entry, const Settings& settings, const KitSettings& kit) {
  return std::visit(Overloaded{
                        [&](std::string Settings::*field) { return !(settings.*field).empty(); },
                        [&](bool Settings::*field) { return settings.*field; },
                        [&](int Settings::*) { return true; },
                        [&](std::map<std::string, std::string> Settings::*field) {
                          return !(settings.*field).empty();
                        },
                        [&](uint8_t KitSettings::*) { return true; },
                        [&](std::string KitSettings::*field) { return !(kit.*field).empty(); },
                    },
                    entry.target);
}

std::string HeldConfigValue(const ConfigKey& entry, const Settings& settings,
                            const KitSettings& kit) {
  return std::visit(
      Overloaded{
          [&](std::string Settings::*field) { return settings.*field; },
          [&](bool Settings::*field) { return std::string(settings.*field ? "Y" : "N"); },
          [&](int Settings::*field) { return std::to_string(settings.*field); },
          [&](std::map<std::string, std::string> Settings::*field) {
            std::string out;
            for (const auto& [extension, text] : settings.*field) {
              out += extension + "=" + text + "\n";
            }
            return out;
          },
          [&](uint8_t KitSettings::*field) { return std::to_string(unsigned{kit.*field}); },
          [&](std::string KitSettings::*field) { return kit.*field; },
      },
      entry.target);
}

}  // namespace tovra
