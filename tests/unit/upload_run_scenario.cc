/*
 * Writes a small BBS tree for a run to work on, then compares a snapshot taken after the run with
 * one taken before. One set of constant tables feeds both halves: WriteScenarioTree turns them
 * into bytes on disk, and the Inspector builds from them the records and log lines it expects, so
 * a changed row changes both sides together. InspectRun passes through the files, the data file,
 * the sysop log and the user list, each adding faults and progress counts to one RunOutcome. A
 * last pass compares those counts with each other to tell whether the steps were done in order.
 * Finished and Complete then reduce the outcome to a yes or no.
 */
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

// One file the caller sent, with the figures expected of it worked out by hand. The rows fit
// 128-byte blocks rounded up (40000 / 128 = 312.5, so 313) and kilobytes rounded to the nearest
// (1000 bytes give 1, 100 bytes give 0).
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
// Kept by hand equal to the rows of kReceived; loops and bounds checks index the table by it, so a
// new row needs a new count here.
constexpr int kReceivedCount = 3;
constexpr char kFailedUpload[] = "HSUP/BAD.ZIP";

// Row i is user record i, and kCallerRecord picks the caller's row. With the three received files
// his count goes from 65530 to 65533, still below 65536, and his kilobytes from 1234 to 1274.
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
// Kept by hand equal to the rows of kOldRecords. It also fixes where appended records begin: at 3
// * kUploadRecordBytes in the data file.
constexpr size_t kOldRecordCount = 3;
constexpr size_t kWaitingOldRecord = 0;

// The hex escape ends at the "s" of "stale", which is no hex digit; a tail starting with a letter
// from a to f would be swallowed into it.
const char kOldSysopLog[] = "Earlier line\r\nAnother earlier line\r\n\x1astale tail\r\n";
// The old log as the run's opening cuts it, at its Ctrl-Z.
const char kCutSysopLog[] = "Earlier line\r\nAnother earlier line\r\n";

// Exempt from the byte-for-byte comparison in CheckFilesOnDisk because each has a check of its
// own; they must still exist after the run.
const std::set<std::string> kWrittenFiles = {"UL/ULDIR.DAT", "BBS/SYSOP.LOG", "BBS/USERS.LST"};

// The record as first appended, its description still "?". Date text and day number must agree
// with ScenarioClock.
UploadFields NewRecord(const ReceivedUpload& file) {
  return {.file_name = file.name,
          .description = "?",
          .blocks = file.blocks,
          .uploader = kCallerName,
          .date_text = "03/05/95",
          .day_number = kMarch5th1995,
          .flags = 1};
}

// Replaces the description and keeps the other fields, so a comparison with the result also shows
// damage elsewhere in the record. OLD.ZIP has nonzero word92, byte94 and byte146 for the answer to
// preserve.
std::string Answered(UploadFields fields) {
  fields.description = AnswerFor(fields.file_name);
  return UploadRecordBytes(fields);
}

std::string UploadedLine(const ReceivedUpload& file) {
  return " - TOVRA uploaded \"" + std::string(file.name) + "\" = " + std::to_string(file.kbytes) +
         "K";
}

// The summary and credit lines for files [first, last) of kReceived.
std::vector<std::string> CreditLines(int first, int last) {
  // The range is half open: CreditLines(1, 3) covers DOC.TXT and README.1ST and gives "Totaling 2
  // files in 1 Kbytes". The time in the text is that of ScenarioClock.
  int kbytes = 0;
  for (int k = first; k < last; ++k) kbytes += kReceived[k].kbytes;
  return {" - Totaling " + std::to_string(last - first) + " files in " + std::to_string(kbytes) +
              " Kbytes - finished 2:05 pm",
          "-- TOVRA: File credited upon upload"};
}

const char kCompletedLine[] = "-- TOVRA: Completed the interrupted run of John Smith";

// The lines of a complete run, in order.
std::vector<std::string> ExpectedLogLines() {
  std::vector<std::string> lines;
  for (const ReceivedUpload& file : kReceived) lines.push_back(UploadedLine(file));
  for (std::string& line : CreditLines(0, kReceivedCount)) lines.push_back(std::move(line));
  return lines;
}

// The sysop logs that a stopped run and the run that finished it may leave
// together: the first k files' lines and, when k > 0, their summary and
// credit and the completed line; then the other files' own lines and
// credit. (Without a journal left, the next run did everything itself.)
std::vector<std::vector<std::string>> FinishedLogs() {
  // The first log is that of a run nobody interrupted, so CheckSysopLog sets log_complete for a
  // plain complete run too.
  std::vector<std::vector<std::string>> logs = {ExpectedLogLines()};
  std::vector<std::string> with_completed = ExpectedLogLines();
  with_completed.push_back(kCompletedLine);
  logs.push_back(with_completed);
  // With k = 1: the GAME.ZIP line, a total of 1 files in 39 Kbytes, the credit line and the
  // completed line, then the lines of the other two files, a total of 2 files in 1 Kbytes and a
  // second credit line.
  for (int k = 1; k < kReceivedCount; ++k) {
    std::vector<std::string> lines;
    for (int i = 0; i < k; ++i) lines.push_back(UploadedLine(kReceived[i]));
    for (std::string& line : CreditLines(0, k)) lines.push_back(std::move(line));
    lines.push_back(kCompletedLine);
    for (int i = k; i < kReceivedCount; ++i) lines.push_back(UploadedLine(kReceived[i]));
    for (std::string& line : CreditLines(k, kReceivedCount)) lines.push_back(std::move(line));
    logs.push_back(lines);
  }
  return logs;
}

// The caller's record credited exactly once with all three files. Since whole records are
// compared, a partial or a double credit matches neither this nor the old record.
std::string CreditedCaller() {
  UserFields caller = kUsers[kCallerRecord];
  for (const ReceivedUpload& file : kReceived) {
    caller.kbytes += file.kbytes;
    ++caller.count;
  }
  return UserRecordBytes(caller);
}

// A missing file reads as empty, so the content checks need no case for it: an empty data file,
// log or user list fails their own comparisons.
std::string Get(const TreeSnapshot& tree, const std::string& rel) {
  auto it = tree.find(rel);
  return it == tree.end() ? std::string() : it->second;
}

// Holds references to both snapshots and a view of the torn path, so these must outlive it.
// Results pile up in out_, which makes one object good for one Run.
class Inspector {
 public:
  Inspector(const TreeSnapshot& before, const TreeSnapshot& after, std::string_view torn)
      : before_(before), after_(after), torn_(torn) {}

  // CheckOrder must come last: it reads the counts and flags that the four checks before it set.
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
    // The union of both trees' names, so that files that appeared and files that vanished are both
    // met.
    std::set<std::string> names;
    for (const auto& [rel, bytes] : before_) names.insert(rel);
    for (const auto& [rel, bytes] : after_) names.insert(rel);
    for (const std::string& rel : names) {
      if (IsReceivedPath(rel)) continue;
      bool was = before_.count(rel) != 0;
      bool is = after_.count(rel) != 0;
      if (!was && rel == "DOOR/.tovra/TOVRA.JNL") {
        out_.journal_left = true;
      } else if (!was && rel == "DOOR/.tovra/TOVRA.DON") {
        // What the run did of HS.LOG, kept once its journal is gone.
      } else if (!was) {
        Fault("a file appeared: " + rel);
      } else if (!is && rel == kFailedUpload) {
        out_.failed_upload_erased = true;
      } else if (!is) {
        Fault("a file went missing: " + rel);
      } else if (kWrittenFiles.count(rel) == 0 && before_.at(rel) != after_.at(rel)) {
        Fault("a file changed: " + rel);
      }
    }
    // Stays true until a file is found still in HSUP. If GAME.ZIP is still there while DOC.TXT is
    // in UL, the move of DOC.TXT is a fault.
    bool prefix = true;
    for (const ReceivedUpload& file : kReceived) {
      std::string from = std::string("HSUP/") + file.name;
      std::string to = std::string("UL/") + file.name;
      bool in_hs = after_.count(from) != 0;
      bool in_ul = after_.count(to) != 0;
      // Equal means both or neither; a file must be in exactly one of the two directories.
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
      // The start is clamped to the data's size because substr throws when it lies past the end; a
      // file cut short then gives a short record, which is reported as a fault.
      std::string now =
          data.substr(std::min(data.size(), i * kUploadRecordBytes), kUploadRecordBytes);
      if (now == old) {
        // Record 0 alone among the old ones takes part in the order of answers, as the caller is
        // not asked about the others.
        if (i == kWaitingOldRecord) answered.push_back(false);
      } else if (i == kWaitingOldRecord && now == Answered(kOldRecords[i])) {
        answered.push_back(true);
      } else {
        Fault("old record " + std::to_string(i) + " is neither as it was nor answered");
      }
    }
    size_t old_bytes = kOldRecordCount * kUploadRecordBytes;
    // The subtraction below is unsigned and would wrap for a shorter file. The fault is already
    // recorded by the loop above.
    if (data.size() < old_bytes) return;
    size_t added = (data.size() - old_bytes) / kUploadRecordBytes;
    size_t tail = (data.size() - old_bytes) % kUploadRecordBytes;
    if (added > kReceivedCount) {
      Fault("the data file holds " + std::to_string(added) + " new records");
      // Capped so that the loop below stays inside kReceived; the surplus has been reported, so
      // its tail is dropped as well.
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
    // A partial record is accepted if the torn write was to this file and the bytes are the start
    // of the next record due. After three whole records none is due, and any tail is a fault.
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
      // Comparing neighbours is enough: answered, waiting, answered fails at the third entry.
      if (answered[i] && !answered[i - 1]) Fault("a record answered before an earlier one");
    }
    for (bool a : answered) out_.descriptions_written += a ? 1 : 0;
  }

  void CheckSysopLog() {
    const std::string log = Get(after_, "BBS/SYSOP.LOG");
    // Still uncut at its Ctrl-Z: the run stopped before it opened the log, so there are no added
    // lines to judge.
    if (log == kOldSysopLog) return;
    std::string_view rest(log);
    std::string_view cut(kCutSysopLog);
    if (rest.substr(0, cut.size()) != cut) {
      Fault("the sysop log lost what it held before the run");
      return;
    }
    rest.remove_prefix(cut.size());
    // The whole lines added, and a partial one at the end.
    std::vector<std::string> added;
    for (size_t end; (end = rest.find("\r\n")) != std::string_view::npos;) {
      added.emplace_back(rest.substr(0, end));
      rest.remove_prefix(end + 2);
    }
    for (const std::string& line : added) {
      if (line.rfind(" - TOVRA uploaded ", 0) == 0) ++out_.file_lines;
      if (line.rfind("-- TOVRA: File credited", 0) == 0) out_.credit_lines = true;
    }
    // A stopped run's lines are the first of a complete run's; those of a
    // run that finished another's, one of the finished logs.
    std::vector<std::string> normal = ExpectedLogLines();
    // Any first part of the five expected lines will do, none included. A run that finishes
    // another's work is held to more: its log must equal one of FinishedLogs in full, so a
    // finishing run that is itself stopped midway may be reported as a fault.
    bool prefix =
        added.size() <= normal.size() && std::equal(added.begin(), added.end(), normal.begin());
    for (const std::vector<std::string>& finished : FinishedLogs()) {
      if (added == finished) out_.log_complete = true;
    }
    if (!prefix && !out_.log_complete) {
      Fault("the sysop log holds lines no run writes so: " + JoinLines(added));
    }
    if (rest.empty()) return;
    out_.torn_tail = true;
    // The number of whole lines is also the index of the line that was being written. The expected
    // text includes CR LF, so a tear between those two bytes is accepted as well.
    size_t n = added.size();
    if (torn_ != kScenarioSysopLogPath) {
      Fault("the sysop log holds more than whole expected lines");
    } else if (!prefix || n == normal.size() ||
               (normal[n] + "\r\n").substr(0, rest.size()) != rest) {
      Fault("the partial line at the end of the sysop log is not the next one's start");
    }
  }

  void CheckUserList() {
    const std::string users = Get(after_, "BBS/USERS.LST");
    // With the length exact, each substr below yields a whole record.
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
    // Each pair of counts may differ by one, for a stop that falls between two steps. GAME.ZIP
    // done and DOC.TXT moved and recorded but not logged gives 2 moved, 2 records and 1 line,
    // which passes; 2 records with no line does not.
    const RunOutcome& o = out_;
    if (!(o.file_lines <= o.records_added && o.records_added <= o.file_lines + 1))
      Fault("records and sysop log lines do not match");
    if (!(o.records_added <= o.files_moved && o.files_moved <= o.records_added + 1))
      Fault("moved files and records do not match");
    if (o.failed_upload_erased && o.file_lines < 1)
      Fault("the failed upload was erased before the first file was done");
    if (o.files_moved >= 2 && !o.failed_upload_erased)
      Fault("the second file was moved before the failed upload was erased");
    if (o.caller_credited && !o.credit_lines)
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

// The expected "03/05/95", kMarch5th1995 and "2:05 pm" are written out by hand to match this
// moment, so they must change with it.
LocalTime ScenarioClock() { return LocalTime{1995, 3, 5, 14, 5, 0}; }

std::string AnswerFor(std::string_view file_name) { return "Described " + std::string(file_name); }

void WriteScenarioTree(const std::string& root) {
  std::string config;
  for (const auto& [key, value] : StandardConfig()) config += key + " = " + value + "\r\n";
  WriteTreeFile(root, "DOOR/tovra.cfg", config);
  // The sizes repeat those of kReceived and must match the files written below. BAD.ZIP stands
  // between GAME.ZIP and DOC.TXT, which is why CheckOrder expects its erasure after the first file
  // and before the second move. SKIPPED.ZIP has a line here but no file on disk.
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

// Leaves descriptions_written out, since a run that finishes a stopped one may not ask for them.
bool RunOutcome::Finished() const {
  return faults.empty() && files_moved == kReceivedCount && records_added == kReceivedCount &&
         log_complete && !torn_tail && failed_upload_erased && caller_credited && !journal_left;
}

bool RunOutcome::Complete() const {
  // Four answers: the three received files and OLD.ZIP, which was waiting before the run.
  return Finished() && descriptions_written == kReceivedCount + 1;
}

// The snapshot `before` must come from a tree made by WriteScenarioTree, as the expected bytes are
// built from the same tables. The torn path is a DOS path, not a key of the snapshot; when empty,
// no partial record or line is accepted.
RunOutcome InspectRun(const TreeSnapshot& before, const TreeSnapshot& after,
                      std::string_view torn_dos_path) {
  return Inspector(before, after, torn_dos_path).Run();
}

// Each line starts on a new indented line, ready to follow a test's failure message; an empty list
// gives an empty string.
std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "\n  " + line;
  return text;
}

}  // namespace tovra
