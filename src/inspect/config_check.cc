#include "inspect/config_check.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "config/config_keys.h"
#include "config/journal_settings.h"
#include "dos/text_file.h"
#include "inspect/name_prefix.h"
#include "records/node_state.h"
#include "textutil/day_number.h"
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
                 Cut(*joined, kConfigLineWidth), ""});
}

// The directory that the names of a setting go into.
std::string DirectoryOf(const NamePrefix& where) { return where.dir.empty() ? "." : where.dir; }

// Where the names of a directory key's value go: right after it, or into
// the directory it names.
NamePrefix WhereNamesGo(const ConfigKey& entry, std::string_view value) {
  return entry.kind == KeyKind::kPrefixDirectory ? SplitPrefix(value) : DirectoryPrefix(value);
}

void CheckDirectory(Dos& dos, const std::string& key, const std::string& value,
                    const NamePrefix& where, std::vector<ConfigProblem>& out) {
  if (value.empty()) return;
  std::optional<EntryInfo> dir = dos.LookAt(DirectoryOf(where));
  if (!dir || !dir->directory) {
    out.push_back({Kind::kNoDirectory, key, value, ""});
  } else if (!dir->writable || !dir->executable) {
    out.push_back({Kind::kNotWritable, key, value, ""});
  }
}

// The node's state directory as the door takes it (upload/node_state_setup.h):
// one that is there must be a directory, no symbolic link, and none that
// callers' files come into.
void CheckStateDirectory(Dos& dos, const Settings& settings, std::vector<ConfigProblem>& out) {
  std::optional<EntryInfo> state = dos.LookAt(kNodeStateDirectory);
  if (!state) return;
  if (!state->directory || state->symbolic_link) {
    out.push_back({Kind::kStateDirectoryUnusable, "", std::string(kNodeStateDirectory), ""});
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
    out.push_back({Kind::kStateDirectoryUnusable, std::string(key), value, ""});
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
  CheckLineEnds(lines, out);
  if (after_empty > 0) {
    out.push_back({Kind::kLinesAfterEmptyLine, "", "", std::to_string(after_empty)});
  }

  for (const std::string& whole : lines) {
    const std::string line = Cut(whole, kConfigLineWidth);
    const std::string key = Cut(ExtractWords(line, 1, 1), kConfigKeyWidth);
    if (key.empty() || key.front() == ';') continue;  // a comment
    const ConfigKey* entry = FindConfigKey(key);
    if (entry == nullptr) {
      out.push_back({Kind::kUnknownKey, key, "", ""});
      continue;
    }
    // LOCKED_BAUD is shown by no operation: its cut changes nothing.
    if (entry->kind == KeyKind::kBaudText) continue;
    std::string written = ExtractWords(whole, 3, 1);
    std::string kept = Cut(ExtractWords(line, 3, 1), entry->width);
    if (written != kept) out.push_back({Kind::kValueCut, key, written, kept});
  }

  for (const ConfigKey& entry : kConfigKeys) {
    if (entry.needed && !ConfigKeyIsSet(entry, settings, kit)) {
      out.push_back({Kind::kMissingKey, std::string(entry.name), "", ""});
    }
  }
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
      out.push_back({Kind::kHsUlDirIsNodeDirectory, "HS_UL_DIR", settings.hs_ul_dir, ""});
    }
  }
  CheckStateDirectory(dos, settings, out);
  if (!settings.ul_test.empty()) {
    std::optional<EntryInfo> tester = dos.LookAt(settings.ul_test);
    if (!tester || !tester->regular || !tester->executable) {
      out.push_back(
          {Kind::kUlTestNotExecutable, "UL_TEST", settings.ul_test, tester ? "" : "not found"});
    }
  }
  return out;
}

std::vector<BadUpload> ListBadUploads(Dos& dos, const Settings& settings, uint16_t today) {
  std::vector<BadUpload> out;
  if (settings.bad_ul_dir.empty()) return out;
  NamePrefix where = DirectoryPrefix(settings.bad_ul_dir);
  std::string dir = where.dir.empty() ? "." : where.dir;
  std::optional<EntryInfo> info = dos.LookAt(dir);
  if (!info || !info->directory) return out;  // a finding of tovra.cfg
  for (const std::string& name : dos.ListDirectory(dir)) {
    if (!name.starts_with(where.start)) continue;
    std::optional<EntryInfo> file = dos.LookAt(where.dir + name);
    if (!file || file->directory) continue;
    const LocalTime& m = file->modified;
    uint16_t day = DateToDayNumber(static_cast<int16_t>(m.month), static_cast<int16_t>(m.day),
                                   static_cast<int16_t>(m.year));
    out.push_back({name.substr(where.start.size()), int64_t{today} - int64_t{day}});
  }
  return out;
}

}  // namespace tovra
