// The configuration reader over an arbitrary tovra.cfg: it never stops,
// closes the file, and sets exactly what the reference reading of the same
// bytes sets (lines of 50 characters up to the first empty one; key word 1
// cut to 15, value word 3 cut to 36), for every key of the door's table
// (config/config_keys.h), the DIZ_READER_ family among them: the model
// takes the keys' names, kinds and widths from the table and reads the
// words, numbers and conversions its own way.
//
// Input: the bytes of tovra.cfg.
#ifndef TOVRA_FUZZ_CHECKS_CONFIG_CHECK_H_
#define TOVRA_FUZZ_CHECKS_CONFIG_CHECK_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "../check.h"
#include "../memory_dos.h"
#include "../reference/dos_lines.h"
#include "../reference/numbers.h"
#include "../reference/words.h"
#include "config/config_keys.h"
#include "config/settings.h"

namespace tovra::fuzz {

inline std::string RefUpper(std::string_view text) {
  std::string out;
  for (char c : text) out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  return out;
}

// `value` (word 3, cut to 36) kept as the key `entry`'s kind says.
inline void RefStore(const ConfigKey& entry, const std::string& key, const std::string& value,
                     Settings& s, KitSettings& kit) {
  const std::string text = value.substr(0, entry.width);
  switch (entry.kind) {
    case KeyKind::kPrefixDirectory:
    case KeyKind::kDirectory:
    case KeyKind::kDataFile:
    case KeyKind::kFile:
    case KeyKind::kProgram:
      if (entry.family) {
        (s.*std::get<std::map<std::string, std::string> Settings::*>(
                entry.target))[RefUpper(key.substr(entry.name.size()))] = text;
      } else {
        s.*std::get<std::string Settings::*>(entry.target) = text;
      }
      return;
    case KeyKind::kFlag:
      s.*std::get<bool Settings::*>(entry.target) = value == "Y";
      return;
    case KeyKind::kNumber: {
      int32_t n = RefTextToLongInt(value);
      if (n < entry.range.min) n = RefTextToLongInt(entry.unset);
      if (n > entry.range.max) n = entry.range.max;
      s.*std::get<int Settings::*>(entry.target) = n;
      return;
    }
    case KeyKind::kComPort:
      kit.*std::get<uint8_t KitSettings::*>(entry.target) =
          static_cast<uint8_t>((RefTextToInt(value) - 1) & 0xFF);
      return;
    case KeyKind::kByte:
      kit.*std::get<uint8_t KitSettings::*>(entry.target) =
          static_cast<uint8_t>(RefTextToInt(value) & 0xFF);
      return;
    case KeyKind::kBaudText:
      kit.*std::get<std::string KitSettings::*>(entry.target) =
          (value + " BAUD,N,8,1").substr(0, entry.width);
      return;
  }
}

inline void RefApplyLine(std::string_view line, Settings& s, KitSettings& kit) {
  const std::string value = RefExtractWords(line, 3, 1).substr(0, 36);
  const std::string key = RefExtractWords(line, 1, 1).substr(0, 15);
  for (const ConfigKey& entry : kConfigKeys) {
    const bool match = entry.family ? key.size() > entry.name.size() &&
                                          key.compare(0, entry.name.size(), entry.name) == 0
                                    : key == entry.name;
    if (match) {
      RefStore(entry, key, value, s, kit);
      return;
    }
  }
}

inline void ExpectSameSettings(const Settings& got, const KitSettings& got_kit,
                               const Settings& want, const KitSettings& want_kit) {
  for (const ConfigKey& entry : kConfigKeys) {
    ExpectEqual<std::string>(HeldConfigValue(entry, got, got_kit),
                             HeldConfigValue(entry, want, want_kit), entry.name);
  }
  // The kit settings that no key names stay as they were.
  const KitSettings start;
  Expect(got_kit.local_only == start.local_only && got_kit.snoop == start.snoop &&
             got_kit.minutes_left == start.minutes_left &&
             got_kit.stop_keys_active == start.stop_keys_active &&
             got_kit.output_stopped == start.output_stopped &&
             got_kit.accept_control_keys == start.accept_control_keys &&
             got_kit.drop_file_loaded == start.drop_file_loaded,
         "a kit setting that no key names changed");
}

inline void CheckConfig(const uint8_t* data, size_t size) {
  const std::string_view bytes = AsText(data, size);

  Settings want;
  KitSettings want_kit;
  for (const std::string& line : DosLines(bytes)) {
    std::string seen = line.substr(0, 50);
    if (seen.empty()) break;
    RefApplyLine(seen, want, want_kit);
  }

  for (size_t max_read : {SIZE_MAX, size_t{5}}) {
    MemoryDos dos;
    dos.max_read = max_read;
    dos.Put("tovra.cfg", bytes);
    Settings got;
    KitSettings got_kit;
    ReadSettings(dos, got, got_kit);
    Expect(dos.OpenCount() == 0, "ReadSettings left tovra.cfg open");
    ExpectSameSettings(got, got_kit, want, want_kit);
    // No value is longer than the reader lets it be.
    for (const ConfigKey& entry : kConfigKeys) {
      for (const auto& [key, text] : ConfigTexts(entry, got)) {
        Expect(text.size() <= entry.width, "a setting longer than its key's width");
      }
    }
    Expect(got_kit.locked_baud_text.size() <= 35, "LOCKED_BAUD longer than 35 characters");
  }

  // Each line alone, as ApplySettingsLine sees it (any length: the word
  // routines cut it to 255).
  for (const std::string& line : DosLines(bytes)) {
    Settings got, want_line;
    KitSettings got_kit, want_line_kit;
    ApplySettingsLine(line, got, got_kit);
    RefApplyLine(RefCut(line), want_line, want_line_kit);
    ExpectSameSettings(got, got_kit, want_line, want_line_kit);
  }
}

}  // namespace tovra::fuzz

#endif  // TOVRA_FUZZ_CHECKS_CONFIG_CHECK_H_
