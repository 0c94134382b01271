#include "inspect/file_area_check.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/setting_names.h"
#include "config/settings.h"
#include "dos/folded_names.h"
#include "dos/record_file.h"
#include "inspect/sysop_log_end.h"
#include "inspect/upload_area_check.h"
#include "records/upload_record.h"
#include "records/user_record.h"
#include "textutil/day_number.h"

namespace tovra {
namespace {

// FileExists looks at this many characters of a path.
constexpr size_t kSearchLength = 79;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Where a setting such as TAG_UL_DIR puts its files: it is a prefix, with
// nothing put between it and a name, so its last component (none when it
// ends with its separator, as it should) begins the names in the directory
// before it.
struct NamePrefix {
  std::string dir;    // the directory, "" for the current one
  std::string start;  // what the names there begin with
};

NamePrefix SplitPrefix(std::string_view setting) {
  size_t cut = setting.find_last_of("\\/");
  if (cut != std::string_view::npos) {
    ++cut;
  } else if (setting.size() >= 2 && setting[1] == ':') {
    cut = 2;  // a drive's current directory
  } else {
    cut = 0;
  }
  return {std::string(setting.substr(0, cut)), std::string(setting.substr(cut))};
}

// True when the two settings name the same directory: equal with their
// letters folded and either separator.
bool SameDirectoryText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (IsSeparator(a[i]) && IsSeparator(b[i])) continue;
    if (!FoldedEqual(a.substr(i, 1), b.substr(i, 1))) return false;
  }
  return true;
}

// True when `name` in `dir` is a directory: a path ended with a separator
// is found only when it names one.
bool IsDirectory(Dos& dos, const std::string& dir, const std::string& name) {
  std::string path = dir + name + "\\";
  return path.size() <= kSearchLength && dos.FileExists(path);
}

// The files that the setting's prefix reaches, the prefix taken off their
// names, in byte order; sets *listed to the count of names listed.
std::vector<std::string> FilesUnder(Dos& dos, const NamePrefix& where, int64_t* listed) {
  std::vector<std::string> names = dos.ListDirectory(where.dir.empty() ? "." : where.dir);
  *listed = static_cast<int64_t>(names.size());
  if (where.start.empty()) return names;
  const std::string& start = where.start;
  std::vector<std::string> files;
  for (std::string& name : names) {
    if (!FoldedEqual(std::string_view(name).substr(0, start.size()), start)) continue;
    if (name.size() == start.size()) continue;  // the directory, when the setting lacks its "\"
    files.push_back(name.substr(start.size()));
  }
  return files;
}

// Leaves out the names that are directories; they are looked at only now,
// for the few names that are findings.
std::vector<std::string> WithoutDirectories(Dos& dos, const NamePrefix& where,
                                            std::vector<std::string> names) {
  std::vector<std::string> files;
  for (std::string& name : names) {
    if (!IsDirectory(dos, where.dir, where.start + name)) files.push_back(std::move(name));
  }
  return files;
}

// Reads the data file once, in blocks, record after record.
void CheckUploadArea(Dos& dos, const Settings& settings, CheckFindings& findings) {
  NamePrefix area = SplitPrefix(settings.tag_ul_dir);
  std::vector<std::string> files = FilesUnder(dos, area, &findings.upload_dir_names);
  std::erase_if(files,
                [&](const std::string& name) { return FoldedEqual(name, settings.uldir_dat); });

  RecordFile data(dos, findings.data_file, UploadRecord::kSize, OpenMode::kRead);
  int64_t length = data.Length();
  findings.record_count = length / static_cast<int64_t>(UploadRecord::kSize);
  UploadAreaCheck check(std::move(files), findings.record_count, findings.today);
  UploadRecord r;
  for (int64_t i = 0; i < findings.record_count; ++i) {
    data.Read(r.bytes.data());
    check.Add(i, r);
  }
  data.Close();
  PartialRecord partial{findings.data_file, "uploads", length, UploadRecord::kSize};
  if (partial.partial_bytes() != 0) findings.partial_records.push_back(partial);

  check.Finish(findings);
  findings.unrecorded_files = WithoutDirectories(dos, area, std::move(findings.unrecorded_files));
}

void CheckUserList(Dos& dos, CheckFindings& findings) {
  FileHandle f = dos.Open(findings.user_lst_path, OpenMode::kRead);
  PartialRecord partial{findings.user_lst_path, "users", dos.Size(f), UserRecord::kSize};
  dos.Close(f);
  if (partial.partial_bytes() != 0) findings.partial_records.push_back(partial);
}

void CheckHsUlDir(Dos& dos, CheckFindings& findings) {
  // Equal to TAG_UL_DIR, the door leaves every file where HS/Link put it:
  // the upload directory's check covers them.
  findings.hs_ul_dir_listed =
      !findings.hs_ul_dir.empty() && !SameDirectoryText(findings.hs_ul_dir, findings.tag_ul_dir);
  if (!findings.hs_ul_dir_listed) return;
  NamePrefix where = SplitPrefix(findings.hs_ul_dir);
  findings.left_in_hs_ul_dir =
      WithoutDirectories(dos, where, FilesUnder(dos, where, &findings.hs_ul_dir_names));
}

}  // namespace

CheckFindings CheckFileArea(Dos& dos) {
  Settings settings;
  KitSettings kit;
  ReadSettings(dos, settings, kit);
  NameSettingsInStops(settings);
  CheckFindings findings;
  findings.tag_ul_dir = settings.tag_ul_dir;
  findings.uldir_dat = settings.uldir_dat;
  findings.data_file = settings.tag_ul_dir + settings.uldir_dat;
  findings.user_lst_path = settings.user_lst_path;
  findings.sysop_log_path = settings.sysop_log_path;
  findings.hs_ul_dir = settings.hs_ul_dir;
  LocalTime now = dos.Now();
  findings.today = DateToDayNumber(static_cast<int16_t>(now.month), static_cast<int16_t>(now.day),
                                   static_cast<int16_t>(now.year));

  CheckUploadArea(dos, settings, findings);
  CheckUserList(dos, findings);
  findings.sysop_log_problems = CheckSysopLogEnd(dos, findings.sysop_log_path);
  CheckHsUlDir(dos, findings);
  if (std::optional<PendingJournal> journal = DescribePendingJournal(dos)) {
    findings.pending_journal.push_back(std::move(*journal));
  }
  return findings;
}

}  // namespace tovra
