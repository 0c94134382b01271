#include "inspect/file_area_check.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/setting_names.h"
#include "config/settings.h"
#include "dos/dos_path.h"
#include "dos/folded_names.h"
#include "dos/record_file.h"
#include "inspect/bad_uploads.h"
#include "inspect/config_check.h"
#include "inspect/file_access_check.h"
#include "inspect/file_systems_check.h"
#include "inspect/name_prefix.h"
#include "inspect/sysop_log_end.h"
#include "inspect/tester_trial.h"
#include "inspect/transfer_log_check.h"
#include "inspect/upload_area_check.h"
#include "records/journal_file.h"
#include "records/upload_index.h"
#include "records/upload_record.h"
#include "records/user_record.h"
#include "textutil/day_number.h"

namespace tovra {
namespace {

// FileExists looks at this many characters of a path.
constexpr size_t kSearchLength = 79;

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

// Checks the records of the data file against `files`, the names of
// part `part`; reads the data file once, in blocks, record after record.
// False when the part held too many names.
bool CheckPart(RecordFile& data, const std::vector<std::string>& files, NamePart part,
               CheckFindings& findings) {
  UploadAreaCheck check(files, findings.today, part);
  UploadRecord r;
  data.Seek(0);
  for (int64_t i = 0; i < findings.record_count && !check.Full(); ++i) {
    data.Read(r.bytes.data());
    check.Add(i, r);
  }
  if (check.Full()) return false;
  check.Finish(findings);
  return true;
}

// The names of the files and of the records are held at most a part at a
// time: a data file of more names than a part holds is read once a part.
void CheckUploadArea(Dos& dos, const Settings& settings, CheckFindings& findings) {
  NamePrefix area = SplitPrefix(settings.tag_ul_dir);
  std::vector<std::string> files = FilesUnder(dos, area, &findings.upload_dir_names);
  std::erase_if(files, [&](const std::string& name) {
    return FoldedEqual(name, DosName(settings.uldir_dat));
  });

  RecordFile data(dos, findings.data_file, UploadRecord::kSize, OpenMode::kRead);
  const int64_t length = data.Length();
  findings.record_count = length / static_cast<int64_t>(UploadRecord::kSize);
  size_t parts = 1;
  for (;;) {
    CheckFindings found = findings;
    bool whole = true;
    for (size_t p = 0; p < parts && whole; ++p) whole = CheckPart(data, files, {p, parts}, found);
    if (whole) {
      findings = std::move(found);
      break;
    }
    // More names than a part holds: as many parts as the names may need,
    // more when their hash gave one part too many.
    const int64_t names = findings.record_count + static_cast<int64_t>(files.size());
    parts = std::max(parts * 2, UploadAreaCheck::PartsFor(names));
  }
  data.Close();
  PartialRecord partial{findings.data_file, "uploads", length, UploadRecord::kSize};
  if (partial.partial_bytes() != 0) findings.partial_records.push_back(partial);

  // The index by content and the name it is written under first are the
  // program's own.
  std::erase_if(findings.unrecorded_files, [&](const std::string& name) {
    return FoldedEqual(name, UploadIndex::kName) || FoldedEqual(name, UploadIndex::kNewName);
  });
  findings.unrecorded_files = WithoutDirectories(dos, area, std::move(findings.unrecorded_files));
}

// The index by content, as a run with DUPE_CONTENT on would find it.
std::optional<IndexProblem> CheckIndex(Dos& dos, const Settings& settings) {
  IndexProblem problem;
  problem.file = UploadIndex::PathFor(settings.UploadsPath());
  const std::optional<FileStamp> dir = dos.DirectoryStamp(settings.tag_ul_dir);
  if (!dir) return std::nullopt;
  UploadIndex index = UploadIndex::Open(dos, problem.file, {dir->device, dir->inode});
  switch (index.state()) {
    case UploadIndex::State::kMissing:
      problem.kind = IndexProblem::Kind::kMissing;
      return problem;
    case UploadIndex::State::kDamaged:
      problem.kind = IndexProblem::Kind::kDamaged;
      return problem;
    case UploadIndex::State::kForeign:
      problem.kind = IndexProblem::Kind::kForeign;
      return problem;
    case UploadIndex::State::kReadable:
      break;
  }
  IndexEntries entries;
  if (index.ReadAll(entries)) {
    problem.kind = IndexProblem::Kind::kDamaged;
    return problem;
  }
  if (index.header().unindexed > 0) {
    problem.kind = IndexProblem::Kind::kPartial;
    problem.unindexed = index.header().unindexed;
    return problem;
  }
  if (index.header().complete_at == 0 || index.header().complete_at != dir->changed_ns) {
    problem.kind = IndexProblem::Kind::kStale;
    return problem;
  }
  return std::nullopt;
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
      !findings.hs_ul_dir.empty() && !SameDosDirectory(findings.hs_ul_dir, findings.tag_ul_dir);
  if (!findings.hs_ul_dir_listed) return;
  NamePrefix where = DirectoryPrefix(findings.hs_ul_dir);
  findings.left_in_hs_ul_dir =
      WithoutDirectories(dos, where, FilesUnder(dos, where, &findings.hs_ul_dir_names));
}

// Runs `look` (a part of the check that reads the files of `key` at
// `file`) and turns a run-time error stop of it into the finding that the
// door would meet there: the check itself never stops for one.
template <typename Look>
void Guarded(CheckFindings& findings, const Settings& settings, const std::string& key,
             const std::string& file, Look look) {
  try {
    look();
  } catch (const Stop& stop) {
    if (stop.kind() != Stop::Kind::kRuntimeError) throw;
    const std::string setting =
        stop.call().operation.empty() ? "" : SettingOfPath(settings, stop.call().dos_path);
    // The stop's line as the door would write it, without the program's
    // name in front.
    const std::string line = ErrorLine("", stop, setting);
    findings.file_problems.push_back(
        {FileProblem::Kind::kStopped, key, file, stop.error_number(), line.substr(2)});
  }
}

// Whether a file problem keeps the check from reading `path`.
bool CannotRead(const CheckFindings& findings, std::string_view path) {
  return std::any_of(findings.file_problems.begin(), findings.file_problems.end(),
                     [&](const FileProblem& p) {
                       return p.file == path && p.kind != FileProblem::Kind::kNotWritable;
                     });
}

bool HasConfigProblem(const CheckFindings& findings, ConfigProblem::Kind kind,
                      std::string_view key) {
  return std::any_of(findings.config_problems.begin(), findings.config_problems.end(),
                     [&](const ConfigProblem& p) { return p.kind == kind && p.key == key; });
}

template <typename Problem>
void AddAll(std::vector<Problem>& to, std::vector<Problem> from) {
  for (Problem& p : from) to.push_back(std::move(p));
}

}  // namespace

CheckFindings CheckFileArea(Dos& dos, bool try_tester) {
  CheckFindings findings;
  LocalTime now = dos.Now();
  findings.today = DateToDayNumber(static_cast<int16_t>(now.month), static_cast<int16_t>(now.day),
                                   static_cast<int16_t>(now.year));
  Settings settings;
  // tovra.cfg first: without it the door does nothing, and nothing else
  // is known.
  if (std::optional<FileProblem> p = CheckFile(dos, "", "tovra.cfg", false)) {
    // Without it the door ends at once, with exit code 0.
    if (p->kind == FileProblem::Kind::kMissing) p->error = 0;
    findings.file_problems.push_back(std::move(*p));
    findings.upload_area_checked = false;
    return findings;
  }
  bool read = false;
  Guarded(findings, settings, "", "tovra.cfg", [&] {
    findings.config_problems = ReadAndCheckConfig(dos, settings);
    read = true;
  });
  if (!read) {
    findings.upload_area_checked = false;
    return findings;
  }
  NameSettingsInStops(settings);
  findings.tag_ul_dir = settings.tag_ul_dir;
  findings.uldir_dat = settings.uldir_dat;
  findings.data_file = settings.UploadsPath();
  findings.user_lst_path = settings.user_lst_path;
  findings.sysop_log_path = settings.sysop_log_path;
  findings.hs_ul_dir = settings.hs_ul_dir;
  findings.bad_ul_dir = settings.bad_ul_dir;
  // Only looked at: the check never waits for a run, nor holds one up.
  findings.run_in_progress = dos.DirectoryLockHeld("");

  // With LF line ends, the settings the door reads are not the ones
  // written: nothing they name is looked at.
  const bool line_ends = HasConfigProblem(findings, ConfigProblem::Kind::kLfLineEnds, "") ||
                         HasConfigProblem(findings, ConfigProblem::Kind::kMixedLineEnds, "");
  Guarded(findings, settings, "", ".", [&] {
    if (!line_ends) {
      AddAll(findings.file_problems, CheckFileAccess(dos, settings));
      AddAll(findings.config_problems, CheckFileSystems(dos, settings));
    } else if (dos.FileExists("HS.LOG")) {
      if (std::optional<FileProblem> p = CheckFile(dos, "", "HS.LOG", false)) {
        findings.file_problems.push_back(std::move(*p));
      }
    }
  });
  if (!CannotRead(findings, "HS.LOG")) {
    Guarded(findings, settings, "", "HS.LOG", [&] {
      if (!dos.FileExists("HS.LOG")) return;
      if (std::optional<FileProblem> p = CheckTransferLogLineEnds(dos)) {
        findings.file_problems.push_back(std::move(*p));
      }
    });
  }
  // What tovra.cfg leaves unset or names wrongly is its finding; the
  // files it would lead to are then not looked at.
  findings.upload_area_checked =
      !line_ends && !settings.tag_ul_dir.empty() && !settings.uldir_dat.empty() &&
      !HasConfigProblem(findings, ConfigProblem::Kind::kNoDirectory, "TAG_UL_DIR") &&
      !CannotRead(findings, findings.data_file);
  if (findings.upload_area_checked) {
    Guarded(findings, settings, "ULDIR_DAT", findings.data_file,
            [&] { CheckUploadArea(dos, settings, findings); });
  }
  if (!line_ends && !settings.user_lst_path.empty() &&
      !CannotRead(findings, settings.user_lst_path)) {
    Guarded(findings, settings, "USER_LST_PATH", settings.user_lst_path,
            [&] { CheckUserList(dos, findings); });
  }
  if (!line_ends && !settings.sysop_log_path.empty() &&
      !CannotRead(findings, settings.sysop_log_path)) {
    Guarded(findings, settings, "SYSOP_LOG_PATH", settings.sysop_log_path,
            [&] { findings.sysop_log_problems = CheckSysopLogEnd(dos, findings.sysop_log_path); });
  }
  if (findings.upload_area_checked &&
      !HasConfigProblem(findings, ConfigProblem::Kind::kNoDirectory, "HS_UL_DIR")) {
    Guarded(findings, settings, "HS_UL_DIR", settings.hs_ul_dir,
            [&] { CheckHsUlDir(dos, findings); });
  }
  if (!line_ends) {
    Guarded(findings, settings, "BAD_UL_DIR", settings.bad_ul_dir,
            [&] { findings.in_bad_ul_dir = ListBadUploads(dos, settings, findings.today); });
  }
  if (findings.upload_area_checked && settings.dupe_content) {
    // Beside the data file: the index by content.
    Guarded(findings, settings, "ULDIR_DAT", UploadIndex::PathFor(findings.data_file), [&] {
      if (std::optional<IndexProblem> problem = CheckIndex(dos, settings)) {
        findings.index_problems.push_back(std::move(*problem));
      }
    });
  }
  Guarded(findings, settings, "", std::string(JournalFile::kPath),
          [&] { findings.pending_journal = DescribePendingJournals(dos, settings); });
  // The tester last: it may take its time limit. One that is no program
  // is a finding already.
  if (try_tester && !line_ends &&
      !HasConfigProblem(findings, ConfigProblem::Kind::kUlTestNotExecutable, "UL_TEST")) {
    Guarded(findings, settings, "UL_TEST", settings.ul_test, [&] {
      if (std::optional<ConfigProblem> p = TryTheTester(dos, settings)) {
        findings.config_problems.push_back(std::move(*p));
      }
    });
  }
  return findings;
}

}  // namespace tovra
