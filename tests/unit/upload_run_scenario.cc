#include "upload_run_scenario.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <utility>

namespace tovra {
namespace {

constexpr uint16_t kMarch5th1995 = 3715;  // the day number of the run's date
constexpr char kCallerName[] = "John Smith";
constexpr size_t kCallerRecord = 1;

struct ReceivedUpload {
  const char* name;
  size_t bytes;
  uint16_t blocks;
  int kbytes;
};

// In the order of HS.LOG, which is the order of their records and lines.
const ReceivedUpload kReceived[] = {
    {"GAME.ZIP", 40000, 313, 39},
    {"DOC.TXT", 1000, 8, 1},
    {"README.1ST", 100, 1, 0},
};
constexpr int kReceivedCount = 3;
constexpr char kFailedUpload[] = "HSUP/BAD.ZIP";

const UserFields kUsers[] = {
    {.name = "ARNOLD ANDERS", .kbytes = 10, .count = 1},
    {.name = "JOHN SMITH", .kbytes = 1234, .count = 65530},
    {.name = "HELD BACK", .kbytes = 77, .count = 3, .held = true},
    {.name = "MARY MAJOR", .fill = 0xA5},
};

// The data file before the run. Record 0 is the caller's and waits for
// its description; record 1 waits too but is another uploader's; record 2
// is the caller's with a description of its own.
const UploadFields kOldRecords[] = {
    {.file_name = "OLD.ZIP",
     .description = "?",
     .blocks = 10,
     .uploader = kCallerName,
     .date_text = "01/02/95",
     .day_number = 3654,
     .word92 = 7,
     .byte94 = 0x33,
     .byte146 = 9},
    {.file_name = "OTHER.ZIP",
     .description = "?",
     .blocks = 5,
     .uploader = "Arnold Anders",
     .date_text = "01/02/95",
     .day_number = 3654},
    {.file_name = "TWICE.ZIP",
     .description = "??",
     .blocks = 5,
     .uploader = kCallerName,
     .date_text = "01/02/95",
     .day_number = 3654},
};
constexpr size_t kOldRecordCount = 3;
constexpr size_t kWaitingOldRecord = 0;

const char kOldSysopLog[] = "Earlier line\r\nAnother earlier line\r\n\x1astale tail\r\n";
// The old log as the run's opening cuts it, at its Ctrl-Z.
const char kCutSysopLog[] = "Earlier line\r\nAnother earlier line\r\n";

const std::set<std::string> kWrittenFiles = {"UL/ULDIR.DAT", "BBS/SYSOP.LOG", "BBS/USERS.LST"};

UploadFields NewRecord(const ReceivedUpload& file) {
  return {.file_name = file.name,
          .description = "?",
          .blocks = file.blocks,
          .uploader = kCallerName,
          .date_text = "03/05/95",
          .day_number = kMarch5th1995,
          .flags = 1};
}

std::string Answered(UploadFields fields) {
  fields.description = AnswerFor(fields.file_name);
  return UploadRecordBytes(fields);
}

std::vector<std::string> ExpectedLogLines() {
  std::vector<std::string> lines;
  int kbytes = 0;
  for (const ReceivedUpload& file : kReceived) {
    lines.push_back(" - TOVRA uploaded \"" + std::string(file.name) +
                    "\" = " + std::to_string(file.kbytes) + "K");
    kbytes += file.kbytes;
  }
  lines.push_back(" - Totaling " + std::to_string(kReceivedCount) + " files in " +
                  std::to_string(kbytes) + " Kbytes - finished 2:05 pm");
  lines.push_back("-- TOVRA: File credited upon upload");
  return lines;
}

std::string CreditedCaller() {
  UserFields caller = kUsers[kCallerRecord];
  for (const ReceivedUpload& file : kReceived) {
    caller.kbytes += file.kbytes;
    ++caller.count;
  }
  return UserRecordBytes(caller);
}

std::string Get(const TreeSnapshot& tree, const std::string& rel) {
  auto it = tree.find(rel);
  return it == tree.end() ? std::string() : it->second;
}

class Inspector {
 public:
  Inspector(const TreeSnapshot& before, const TreeSnapshot& after, std::string_view torn)
      : before_(before), after_(after), torn_(torn) {}

  RunOutcome Run() {
    CheckFilesOnDisk();
    CheckDataFile();
    CheckSysopLog();
    CheckUserList();
    CheckOrder();
    return out_;
  }

 private:
  void Fault(std::string text) { out_.faults.push_back(std::move(text)); }

  bool IsReceivedPath(const std::string& rel) const {
    for (const ReceivedUpload& file : kReceived) {
      if (rel == std::string("HSUP/") + file.name || rel == std::string("UL/") + file.name)
        return true;
    }
    return false;
  }

  void CheckFilesOnDisk() {
    std::set<std::string> names;
    for (const auto& [rel, bytes] : before_) names.insert(rel);
    for (const auto& [rel, bytes] : after_) names.insert(rel);
    for (const std::string& rel : names) {
      if (IsReceivedPath(rel)) continue;
      bool was = before_.count(rel) != 0;
      bool is = after_.count(rel) != 0;
      if (!was) {
        Fault("a file appeared: " + rel);
      } else if (!is && rel == kFailedUpload) {
        out_.failed_upload_erased = true;
      } else if (!is) {
        Fault("a file went missing: " + rel);
      } else if (kWrittenFiles.count(rel) == 0 && before_.at(rel) != after_.at(rel)) {
        Fault("a file changed: " + rel);
      }
    }
    bool prefix = true;
    for (const ReceivedUpload& file : kReceived) {
      std::string from = std::string("HSUP/") + file.name;
      std::string to = std::string("UL/") + file.name;
      bool in_hs = after_.count(from) != 0;
      bool in_ul = after_.count(to) != 0;
      if (in_hs == in_ul) {
        Fault(std::string(file.name) + (in_hs ? " is in both directories" : " is lost"));
        continue;
      }
      if (Get(after_, in_ul ? to : from) != Get(before_, from)) {
        Fault(std::string(file.name) + " has lost its bytes");
      }
      if (in_ul) {
        if (!prefix) Fault(std::string(file.name) + " moved before an earlier file");
        ++out_.files_moved;
      } else {
        prefix = false;
      }
    }
  }

  void CheckDataFile() {
    const std::string data = Get(after_, "UL/ULDIR.DAT");
    std::vector<bool> answered;  // in the order the caller is asked
    for (size_t i = 0; i < kOldRecordCount; ++i) {
      std::string old = UploadRecordBytes(kOldRecords[i]);
      std::string now =
          data.substr(std::min(data.size(), i * kUploadRecordBytes), kUploadRecordBytes);
      if (now == old) {
        if (i == kWaitingOldRecord) answered.push_back(false);
      } else if (i == kWaitingOldRecord && now == Answered(kOldRecords[i])) {
        answered.push_back(true);
      } else {
        Fault("old record " + std::to_string(i) + " is neither as it was nor answered");
      }
    }
    size_t old_bytes = kOldRecordCount * kUploadRecordBytes;
    if (data.size() < old_bytes) return;
    size_t added = (data.size() - old_bytes) / kUploadRecordBytes;
    size_t tail = (data.size() - old_bytes) % kUploadRecordBytes;
    if (added > kReceivedCount) {
      Fault("the data file holds " + std::to_string(added) + " new records");
      added = kReceivedCount;
      tail = 0;
    }
    for (size_t k = 0; k < added; ++k) {
      UploadFields fields = NewRecord(kReceived[k]);
      std::string now = data.substr(old_bytes + k * kUploadRecordBytes, kUploadRecordBytes);
      if (now == UploadRecordBytes(fields)) {
        answered.push_back(false);
      } else if (now == Answered(fields)) {
        answered.push_back(true);
      } else {
        Fault("new record " + std::to_string(k) + " (" + kReceived[k].name +
              ") is neither as appended nor answered");
      }
    }
    out_.records_added = static_cast<int>(added);
    if (tail != 0) {
      std::string part = data.substr(old_bytes + added * kUploadRecordBytes);
      out_.torn_tail = true;
      if (torn_ != kScenarioUploadsPath) {
        Fault("a partial record at the end of the data file, with no torn write to it");
      } else if (added == kReceivedCount ||
                 part != UploadRecordBytes(NewRecord(kReceived[added])).substr(0, tail)) {
        Fault("the partial record at the end of the data file is not the next one's start");
      }
    }
    // The caller is asked in file order and each answer is written at once.
    for (size_t i = 1; i < answered.size(); ++i) {
      if (answered[i] && !answered[i - 1]) Fault("a record answered before an earlier one");
    }
    for (bool a : answered) out_.descriptions_written += a ? 1 : 0;
  }

  void CheckSysopLog() {
    const std::string log = Get(after_, "BBS/SYSOP.LOG");
    if (log == kOldSysopLog) return;
    std::string_view rest(log);
    std::string_view cut(kCutSysopLog);
    if (rest.substr(0, cut.size()) != cut) {
      Fault("the sysop log lost what it held before the run");
      return;
    }
    rest.remove_prefix(cut.size());
    std::vector<std::string> lines = ExpectedLogLines();
    size_t n = 0;
    while (n < lines.size() && rest.substr(0, lines[n].size() + 2) == lines[n] + "\r\n") {
      rest.remove_prefix(lines[n].size() + 2);
      ++n;
    }
    out_.log_lines = static_cast<int>(n);
    if (rest.empty()) return;
    out_.torn_tail = true;
    if (torn_ != kScenarioSysopLogPath) {
      Fault("the sysop log holds more than whole expected lines");
    } else if (n == lines.size() || (lines[n] + "\r\n").substr(0, rest.size()) != rest) {
      Fault("the partial line at the end of the sysop log is not the next one's start");
    }
  }

  void CheckUserList() {
    const std::string users = Get(after_, "BBS/USERS.LST");
    if (users.size() != std::size(kUsers) * kUserRecordBytes) {
      Fault("the user list changed its length");
      return;
    }
    for (size_t i = 0; i < std::size(kUsers); ++i) {
      std::string now = users.substr(i * kUserRecordBytes, kUserRecordBytes);
      if (now == UserRecordBytes(kUsers[i])) continue;
      if (i == kCallerRecord && now == CreditedCaller()) {
        out_.caller_credited = true;
      } else {
        Fault("user record " + std::to_string(i) +
              " is neither as it was nor credited once with the run's totals");
      }
    }
  }

  // The run's steps come in a fixed order, so what one stop leaves is a
  // prefix of them: per received file the move, the record, the log line;
  // the failed upload's erasure after the first file; the summary, the
  // credit line and the credit; then the answers.
  void CheckOrder() {
    const RunOutcome& o = out_;
    int file_lines = std::min(o.log_lines, kReceivedCount);
    if (!(file_lines <= o.records_added && o.records_added <= file_lines + 1))
      Fault("records and sysop log lines do not match");
    if (!(o.records_added <= o.files_moved && o.files_moved <= o.records_added + 1))
      Fault("moved files and records do not match");
    if (o.failed_upload_erased && file_lines < 1)
      Fault("the failed upload was erased before the first file was done");
    if (o.files_moved >= 2 && !o.failed_upload_erased)
      Fault("the second file was moved before the failed upload was erased");
    if (o.caller_credited && o.log_lines != static_cast<int>(ExpectedLogLines().size()))
      Fault("the caller was credited before the summary and credit lines");
    if (o.descriptions_written > 0 && !o.caller_credited)
      Fault("descriptions were written before the caller was credited");
  }

  const TreeSnapshot& before_;
  const TreeSnapshot& after_;
  std::string_view torn_;
  RunOutcome out_;
};

}  // namespace

LocalTime ScenarioClock() { return LocalTime{1995, 3, 5, 14, 5, 0}; }

std::string AnswerFor(std::string_view file_name) { return "Described " + std::string(file_name); }

void WriteScenarioTree(const std::string& root) {
  std::string config;
  for (const auto& [key, value] : StandardConfig()) config += key + " = " + value + "\r\n";
  WriteTreeFile(root, "DOOR/tovra.cfg", config);
  WriteTreeFile(
      root, "DOOR/HS.LOG",
      CrLfLines({"; HS/Link transfer log", "", HsLogLine('H', 40000, "C:\\HSUP\\GAME.ZIP"),
                 HsLogLine('E', 300, "C:\\HSUP\\BAD.ZIP"),
                 HsLogLine('S', 5, "C:\\HSUP\\SKIPPED.ZIP"),
                 HsLogLine('H', 1000, "C:\\HSUP\\DOC.TXT"),
                 HsLogLine('H', 100, "C:\\HSUP\\README.1ST")}));
  for (const ReceivedUpload& file : kReceived) {
    WriteTreeFile(root, std::string("HSUP/") + file.name, ReceivedFileBytes(file.bytes));
  }
  WriteTreeFile(root, kFailedUpload, ReceivedFileBytes(300));
  WriteTreeFile(root, "HSUP/HSLINK.TMP", "left by HS/Link");
  WriteTreeFile(root, "UL/EARLIER.ZIP", ReceivedFileBytes(2000));

  std::string users;
  for (const UserFields& user : kUsers) users += UserRecordBytes(user);
  WriteTreeFile(root, "BBS/USERS.LST", users);
  WriteTreeFile(
      root, "BBS/CALLER.LOG",
      CrLfLines({"03/04/95 10:00 1 Earlier Caller #7 Paris",
                 "03/05/95 14:00 1 Some One #" + std::to_string(kCallerRecord) + " Lyon"}));
  WriteTreeFile(root, "BBS/SYSOP.LOG", kOldSysopLog);
  std::string data;
  for (const UploadFields& record : kOldRecords) data += UploadRecordBytes(record);
  WriteTreeFile(root, "UL/ULDIR.DAT", data);
}

bool RunOutcome::Complete() const {
  return faults.empty() && files_moved == kReceivedCount && records_added == kReceivedCount &&
         descriptions_written == kReceivedCount + 1 &&
         log_lines == static_cast<int>(ExpectedLogLines().size()) && !torn_tail &&
         failed_upload_erased && caller_credited;
}

RunOutcome InspectRun(const TreeSnapshot& before, const TreeSnapshot& after,
                      std::string_view torn_dos_path) {
  return Inspector(before, after, torn_dos_path).Run();
}

}  // namespace tovra
