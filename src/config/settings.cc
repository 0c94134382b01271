/*
 * Reads tovra.cfg line by line, takes a key and a value from each line and lets the key table
 * store the value in the program's settings or the door kit's. A word that is no key changes
 * nothing.
 */
#include "config/settings.h"

#include <string_view>

#include "config/config_keys.h"
#include "dos/dos_path.h"
#include "dos/folded_names.h"
#include "dos/text_file.h"
#include "textutil/words.h"

namespace tovra {
namespace {

std::string Cut(std::string text, size_t width) {
  if (text.size() > width) text.resize(width);
  return text;
}

}  // namespace

void ApplySettingsLine(std::string_view line, Settings& settings, KitSettings& kit) {
  // Words 1 and 3 are taken, so the equals sign must stand apart as word 2: COMPORT=2 is a single
  // word, matches no key and sets nothing.
  std::string value = Cut(ExtractWords(line, 3, 1), kConfigValueWidth);
  std::string key = Cut(ExtractWords(line, 1, 1), kConfigKeyWidth);
  if (const ConfigKey* entry = FindConfigKey(key)) {
    StoreConfigValue(*entry, key, value, settings, kit);
  }
}

std::string Settings::DizReaderFor(std::string_view file_name) const {
  size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos) return {};
  // Only the last extension counts, so A.B.ZOO looks up ZOO.
  auto it = diz_readers.find(FoldedName(file_name.substr(dot + 1)));
  return it == diz_readers.end() ? std::string() : it->second;
}

std::string Settings::UploadsPath() const { return AfterPrefix(tag_ul_dir, uldir_dat); }

void ReadSettings(Dos& dos, Settings& settings, KitSettings& kit) {
  TextReader file(dos, "tovra.cfg");
  while (!file.Eof()) {
    std::string line = file.ReadLine(kConfigLineWidth);
    if (line.empty()) break;
    if (line.find('\n') != std::string::npos) settings.lf_line_ends = true;
    ApplySettingsLine(line, settings, kit);
  }
  file.Close();
}

}  // namespace tovra
