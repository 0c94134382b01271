#include "inspect/config_check.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "dos/text_file.h"
#include "inspect/name_prefix.h"
#include "textutil/day_number.h"
#include "textutil/words.h"

namespace tovra {
namespace {

using Kind = ConfigProblem::Kind;

// As the door reads tovra.cfg: a line to its 50th character, a key of 15,
// a value of 36 (ULDIR_DAT 12).
constexpr size_t kLineWidth = 50;
constexpr size_t kKeyWidth = 15;
constexpr size_t kValueWidth = 36;
constexpr size_t kUldirDatWidth = 12;
// Longer lines than any tovra.cfg holds are read to this length.
constexpr size_t kWholeLine = 4096;

constexpr std::array<std::string_view, 15> kKeys = {
    "COMPORT",         "LOCKED_BAUD",    "TAG_UL_DIR", "ULDIR_DAT",    "USER_LST_PATH",
    "CALLER_LOG_PATH", "SYSOP_LOG_PATH", "HS_UL_DIR",  "KILL_BAD_UL",  "INACTIVE_TIME",
    "DIZ_IMPORT",      "DUPE_CHECK",     "UL_TEST",    "UL_TEST_SECS", "BAD_UL_DIR",
};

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
                 Cut(*joined, kLineWidth), ""});
}

// The directory that the names of a setting go into.
std::string DirectoryOf(const NamePrefix& where) { return where.dir.empty() ? "." : where.dir; }

void CheckDirectory(Dos& dos, const char* key, const std::string& value, const NamePrefix& where,
                    std::vector<ConfigProblem>& out) {
  if (value.empty()) return;
  std::optional<EntryInfo> dir = dos.LookAt(DirectoryOf(where));
  if (!dir || !dir->directory) {
    out.push_back({Kind::kNoDirectory, key, value, ""});
  } else if (!dir->writable || !dir->executable) {
    out.push_back({Kind::kNotWritable, key, value, ""});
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
      ApplySettingsLine(Cut(line, kLineWidth), settings, kit);
      lines.push_back(std::move(line));
    }
  }
  file.Close();
  CheckLineEnds(lines, out);
  if (after_empty > 0) {
    out.push_back({Kind::kLinesAfterEmptyLine, "", "", std::to_string(after_empty)});
  }

  for (const std::string& whole : lines) {
    const std::string line = Cut(whole, kLineWidth);
    const std::string key = Cut(ExtractWords(line, 1, 1), kKeyWidth);
    if (key.empty() || key.front() == ';') continue;  // a comment
    if (std::find(kKeys.begin(), kKeys.end(), key) == kKeys.end()) {
      out.push_back({Kind::kUnknownKey, key, "", ""});
      continue;
    }
    std::string written = ExtractWords(whole, 3, 1);
    std::string kept =
        Cut(ExtractWords(line, 3, 1), key == "ULDIR_DAT" ? kUldirDatWidth : kValueWidth);
    if (written != kept && key != "LOCKED_BAUD") {
      out.push_back({Kind::kValueCut, key, written, kept});
    }
  }

  const std::pair<const char*, const std::string*> needed[] = {
      {"TAG_UL_DIR", &settings.tag_ul_dir},         {"ULDIR_DAT", &settings.uldir_dat},
      {"USER_LST_PATH", &settings.user_lst_path},   {"CALLER_LOG_PATH", &settings.caller_log_path},
      {"SYSOP_LOG_PATH", &settings.sysop_log_path}, {"HS_UL_DIR", &settings.hs_ul_dir},
  };
  for (const auto& [key, value] : needed) {
    if (value->empty()) out.push_back({Kind::kMissingKey, key, "", ""});
  }

  CheckDirectory(dos, "TAG_UL_DIR", settings.tag_ul_dir, SplitPrefix(settings.tag_ul_dir), out);
  CheckDirectory(dos, "HS_UL_DIR", settings.hs_ul_dir, DirectoryPrefix(settings.hs_ul_dir), out);
  CheckDirectory(dos, "BAD_UL_DIR", settings.bad_ul_dir, DirectoryPrefix(settings.bad_ul_dir), out);
  if (!settings.hs_ul_dir.empty()) {
    std::optional<EntryInfo> hs = dos.LookAt(DirectoryOf(DirectoryPrefix(settings.hs_ul_dir)));
    std::optional<EntryInfo> node = dos.LookAt(".");
    if (hs && node && hs->id == node->id) {
      out.push_back({Kind::kHsUlDirIsNodeDirectory, "HS_UL_DIR", settings.hs_ul_dir, ""});
    }
  }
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
