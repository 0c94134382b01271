#include "inspect/config_check.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "config/config_keys.h"
#include "config/journal_settings.h"
#include "dos/text_file.h"
#include "inspect/name_prefix.h"
#include "inspect/value_check.h"
#include "records/node_state.h"
#include "textutil/words.h"

namespace tovra {
namespace {

using Kind = ConfigProblem::Kind;

// Longer lines than any tovra.cfg holds are read to this length.
constexpr size_t kWholeLine = 4096;

std::string Cut(std::string text, size_t width) {
  if (text.size() > width) text.resize(width);
  return text;
}

// LF alone on some line ends: the door reads it as a character of the
// line, which then runs on to the next CR.
void CheckLineEnds(const std::vector<std::string>& lines, std::vector<ConfigProblem>& out) {
  auto joined = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find('\n') != std::string::npos;
  });
  if (joined == lines.end()) return;
  out.push_back({lines.size() == 1 ? Kind::kLfLineEnds : Kind::kMixedLineEnds, "",
                 Cut(*joined, kConfigLineWidth), "", ""});
}

// A UTF-8 byte-order mark, which an editor may put before the first line:
// the door reads it as characters of the first line's key.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// What the DOS path `path` names, for the sysop.
std::string WhatItNames(Dos& dos, const std::string& path) {
  std::optional<EntryInfo> there = dos.LookAt(path);
  if (!there) return path + ": no such file or directory";
  return path + (there->directory ? ": a directory" : ": a file");
}

// What a value cut at its width names, where it is a path.
void SayWhatCutValuesName(Dos& dos, const Settings& settings, std::vector<ConfigProblem>& out) {
  for (ConfigProblem& p : out) {
    if (p.kind != Kind::kValueCut) continue;
    const ConfigKey* entry = FindConfigKey(p.key);
    if (entry != nullptr && IsPathKind(entry->kind) && !p.read.empty()) {
      p.detail = WhatItNames(dos, ConfigPath(*entry, settings, p.read));
    }
  }
}

void CheckDirectory(Dos& dos, const std::string& key, const std::string& value,
                    const NamePrefix& where, std::vector<ConfigProblem>& out) {
  if (value.empty()) return;
  std::optional<EntryInfo> dir = dos.LookAt(DirectoryOf(where));
  if (!dir || !dir->directory) {
    out.push_back({Kind::kNoDirectory, key, value, "", ""});
  } else if (!dir->writable || !dir->executable) {
    out.push_back({Kind::kNotWritable, key, value, "", ""});
  }
}

// The node's state directory as the door takes it (upload/node_state_setup.h):
// one that is there must be a directory, no symbolic link, and none that
// callers' files come into.
void CheckStateDirectory(Dos& dos, const Settings& settings, std::vector<ConfigProblem>& out) {
  std::optional<EntryInfo> state = dos.LookAt(kNodeStateDirectory);
  if (!state) return;
  if (!state->directory || state->symbolic_link) {
    out.push_back({Kind::kStateDirectoryUnusable, "", std::string(kNodeStateDirectory), "", ""});
    return;
  }
  std::string_view key = CallersDirectories(dos, JournalSettingsOf(settings)).At(state->id);
  if (!key.empty()) {
    std::string value;
    if (const ConfigKey* entry = FindConfigKey(key)) {
      for (const auto& [name, text] : ConfigTexts(*entry, settings)) {
        if (name == key) value = text;
      }
    }
    out.push_back({Kind::kStateDirectoryUnusable, std::string(key), value, "", ""});
  }
}

}  // namespace

std::vector<ConfigProblem> ReadAndCheckConfig(Dos& dos, Settings& settings) {
  std::vector<ConfigProblem> out;
  // The lines whole, up to the empty line that ends the door's reading;
  // each applied as the door reads it, to its 50th character.
  std::vector<std::string> lines;
  size_t after_empty = 0;
  KitSettings kit;
  TextReader file(dos, "tovra.cfg");
  bool ended = false;
  while (!file.Eof()) {
    std::string line = file.ReadLine(kWholeLine);
    if (ended) {
      if (!line.empty()) ++after_empty;
    } else if (line.empty()) {
      ended = true;
    } else {
      if (line.find('\n') != std::string::npos) settings.lf_line_ends = true;
      ApplySettingsLine(Cut(line, kConfigLineWidth), settings, kit);
      lines.push_back(std::move(line));
    }
  }
  file.Close();
  if (!lines.empty() && lines.front().starts_with(kByteOrderMark)) {
    out.push_back({Kind::kByteOrderMark, "", Cut(lines.front(), kConfigLineWidth), "", ""});
  }
  CheckLineEnds(lines, out);
  if (after_empty > 0) {
    out.push_back({Kind::kLinesAfterEmptyLine, "", "", std::to_string(after_empty), ""});
  }

  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& whole = lines[i];
    const std::string line = Cut(whole, kConfigLineWidth);
    const std::string key = Cut(ExtractWords(line, 1, 1), kConfigKeyWidth);
    if (key.empty() || key.front() == ';') continue;  // a comment
    const ConfigKey* entry = FindConfigKey(key);
    if (entry == nullptr) {
      // The byte-order mark's finding tells of the first line's.
      if (i != 0 || !whole.starts_with(kByteOrderMark)) {
        out.push_back({Kind::kUnknownKey, key, "", "", ""});
      }
      continue;
    }
    // LOCKED_BAUD is shown by no operation: its cut changes nothing.
    if (entry->kind == KeyKind::kBaudText) continue;
    std::string written = ExtractWords(whole, 3, 1);
    std::string value = Cut(ExtractWords(line, 3, 1), kConfigValueWidth);
    std::string kept = Cut(value, entry->width);
    if (written != kept) {
      out.push_back({Kind::kValueCut, key, written, kept, ""});
    } else if (whole.find('\n') != std::string::npos) {
      // Its value runs on into the next line: the line ends' finding.
    } else if (std::optional<ConfigProblem> p = CheckValue(*entry, key, value)) {
      out.push_back(std::move(*p));
    }
  }
  SayWhatCutValuesName(dos, settings, out);

  for (const ConfigKey& entry : kConfigKeys) {
    if (entry.needed && !ConfigKeyIsSet(entry, settings, kit)) {
      out.push_back({Kind::kMissingKey, std::string(entry.name), "", "", ""});
    }
  }
  for (ConfigProblem& p : CheckPrefixDirectories(settings)) out.push_back(std::move(p));
  for (const ConfigKey& entry : kConfigKeys) {
    if (entry.kind != KeyKind::kDirectory && entry.kind != KeyKind::kPrefixDirectory) continue;
    for (const auto& [key, value] : ConfigTexts(entry, settings)) {
      CheckDirectory(dos, key, value, WhereNamesGo(entry, value), out);
    }
  }
  if (!settings.hs_ul_dir.empty()) {
    std::optional<EntryInfo> hs = dos.LookAt(DirectoryOf(DirectoryPrefix(settings.hs_ul_dir)));
    std::optional<EntryInfo> node = dos.LookAt(".");
    if (hs && node && hs->id == node->id) {
      out.push_back({Kind::kHsUlDirIsNodeDirectory, "HS_UL_DIR", settings.hs_ul_dir, "", ""});
    }
  }
  CheckStateDirectory(dos, settings, out);
  if (!settings.ul_test.empty()) {
    std::optional<EntryInfo> tester = dos.LookAt(settings.ul_test);
    if (!tester || !tester->regular || !tester->executable) {
      out.push_back(
          {Kind::kUlTestNotExecutable, "UL_TEST", settings.ul_test, tester ? "" : "not found", ""});
    }
  }
  return out;
}

}  // namespace tovra
