#include "main/recovery.h"

#include <algorithm>
#include <map>

#include "dos/record_file.h"
#include "dos/text_file.h"
#include "main/check_lines.h"
#include "main/credit.h"
#include "main/duplicate_check.h"
#include "main/journal_lines.h"
#include "main/journal_validation.h"
#include "main/pending_checks.h"
#include "main/transfer_steps.h"
#include "main/upload_run.h"
#include "records/journal_file.h"
#include "records/upload_directory_file.h"
#include "records/user_file.h"
#include "textutil/crc32.h"
#include "textutil/numbers.h"

namespace tovra {
namespace {

// Whether the directory is there (an empty one is the current directory).
bool DirectoryThere(Dos& dos, const std::string& dir) { return dir.empty() || dos.FileExists(dir); }

// Where a planned move stands.
enum class MoveState {
  kDone,   // the file is in the target directory under its new name
  kToDo,   // the file is still in HS/Link's directory, its new name free
  kGone,   // the file is not in HS/Link's directory: it can never be moved
  kTaken,  // the file is there, but another file has its new name
};

const char* Why(MoveState state) {
  return state == MoveState::kTaken ? "its name is taken in the upload directory"
                                    : "the file is gone";
}

struct MoveAssessment {
  MoveState state = MoveState::kGone;
  /// kToDo, kTaken: the file, left open (in the mode asked for).
  FileHandle source = -1;
  /// Another file has the new name (in any state but kDone).
  bool target_taken = false;
};

// Where the move of `step` stands.
MoveAssessment AssessMove(Dos& dos, const JournalPlan& plan, const JournalStep& step,
                          OpenMode mode) {
  MoveAssessment a;
  std::string target_dir =
      step.kind == JournalStep::Kind::kMoveToBad ? TargetDirectory(step.target) : plan.tag_ul_dir;
  ReceivedFile target = dos.OpenReceived(step.target, target_dir, OpenMode::kRead);
  if (target.status == Received::kOpen) dos.Close(target.handle);
  bool target_there = target.status != Received::kMissing;
  if (target_there && target.id == step.source_id) {
    a.state = MoveState::kDone;
    return a;
  }
  a.target_taken = target_there;
  if (!DirectoryThere(dos, plan.hs_ul_dir)) return a;
  ReceivedFile found = dos.OpenReceived(step.source, plan.hs_ul_dir, mode);
  if (found.status == Received::kOpen && found.id == step.source_id) {
    a.state = target_there ? MoveState::kTaken : MoveState::kToDo;
    a.source = found.handle;
    return a;
  }
  if (found.status == Received::kOpen) dos.Close(found.handle);
  return a;
}

// The records that an interrupted run may have appended: those from its
// first record on, read once, told apart by what identifies an upload (a
// description may have been typed since, and the BBS may have changed the
// flags).
class RecordsPresent {
 public:
  RecordsPresent(Dos& dos, const JournalPlan& plan, OpenMode mode) {
    RecordFile file(dos, plan.uploads_path, UploadRecord::kSize, mode);
    int64_t whole = file.Count();  // a torn record at the end is none
    file.Seek(plan.first_record);
    UploadRecord r;
    for (int64_t i = plan.first_record; i < whole; ++i) {
      file.Read(r.bytes.data());
      ++count_[Key(r)];
    }
    file.Close();
  }

  /// Whether `record` is there (each record found answers once).
  bool Take(const UploadRecord& record) {
    auto it = count_.find(Key(record));
    if (it == count_.end() || it->second == 0) return false;
    --it->second;
    return true;
  }

 private:
  static std::string Key(const UploadRecord& r) {
    return r.FileName() + '\0' + r.Uploader() + '\0' + r.DateText() + '\0' +
           std::to_string(r.DayNumber()) + '\0' + std::to_string(r.SizeBlocks());
  }
  std::map<std::string, int> count_;
};

// A move made as a link and an unlink (where the file system lacks a
// rename that never replaces) and stopped in between leaves the file with
// both names: the old one, a second link to the very file now in place, is
// taken away.
void RemoveSecondName(Dos& dos, const JournalPlan& plan, const JournalStep& step) {
  if (!DirectoryThere(dos, plan.hs_ul_dir)) return;
  ReceivedFile old_name = dos.OpenReceived(step.source, plan.hs_ul_dir, OpenMode::kRead);
  if (old_name.status == Received::kOpen) dos.Close(old_name.handle);
  if (old_name.status == Received::kOtherLinks && old_name.id == step.source_id) {
    dos.Erase(plan.hs_ul_dir + old_name.name);
  }
}

std::string CouldNotComplete(const JournalStep& step, MoveState state) {
  return " - TOVRA could not complete \"" + step.record.FileName() + "\": " + Why(state);
}

// A move of the received file, carried out where it is not done yet.
// Returns whether the file is in place (it counts for the credit); sets
// the sysop log line to write when it is not the planned one, and the
// line that the stopped run may have written instead.
bool FinishMove(Dos& dos, const JournalPlan& plan, const JournalStep& step,
                UploadDirectoryFile& uploads, RecordsPresent& present, std::string& line,
                std::string& instead) {
  MoveAssessment a = AssessMove(dos, plan, step, OpenMode::kReadWrite);
  if (a.state == MoveState::kToDo) {
    uploads.LockEnd();
    bool moved = true;
    if (step.TakenIsDuplicate()) {
      moved = dos.MoveReceivedIfFree(a.source, step.target);
    } else {
      dos.MoveReceived(a.source, step.target);
    }
    if (moved && !present.Take(step.record)) uploads.Append(step.record);
    uploads.UnlockEnd();
    if (moved) {
      dos.Close(a.source);
      return true;
    }
    a.state = MoveState::kTaken;
    a.target_taken = true;
  } else if (a.state == MoveState::kDone) {
    RemoveSecondName(dos, plan, step);
    if (!present.Take(step.record)) PutInPlace(dos, uploads, -1, step.target, step.record);
    return true;
  }
  // Not in place, and it never will be.
  instead = line;  // the line the stopped run may have written
  if (step.TakenIsDuplicate() && a.target_taken &&
      (a.state == MoveState::kTaken || step.kind == JournalStep::Kind::kMoveElseErase)) {
    // The duplicate that the check would have found: handled as one (its
    // erasure may be what the stopped run did last).
    if (a.source >= 0 && step.kind == JournalStep::Kind::kMoveElseErase) {
      dos.EraseReceived(a.source);
    }
    line = TakenNameLine(step);
  } else {
    line = CouldNotComplete(step, a.state);
  }
  if (a.source >= 0) dos.Close(a.source);
  return false;
}

// A file that failed the upload test, moved to BAD_UL_DIR where it is not
// there yet.
void FinishMoveToBad(Dos& dos, const JournalPlan& plan, const JournalStep& step, std::string& line,
                     std::string& instead) {
  MoveAssessment a = AssessMove(dos, plan, step, OpenMode::kReadWrite);
  if (a.state == MoveState::kDone) {
    RemoveSecondName(dos, plan, step);
    return;
  }
  bool moved = a.state == MoveState::kToDo && dos.MoveReceivedIfFree(a.source, step.target);
  if (a.source >= 0) dos.Close(a.source);
  if (moved) return;
  instead = line;
  line = a.state == MoveState::kGone ? CouldNotComplete(step, a.state)
                                     : WithOutcome(line, kBadNameTaken);
}

// Carries out step `i` of the journal where it is not done yet; returns
// whether its file is in place (and counts for the credit).
bool FinishStep(Dos& dos, JournalFile& journal, size_t i, UploadDirectoryFile& uploads,
                AppendFile& sysop_log, RecordsPresent& present) {
  const JournalPlan& plan = journal.contents()->plan;
  const JournalStep& step = plan.steps[i];
  std::string line = step.log_line;
  std::string instead;
  bool in_place = false;
  switch (step.kind) {
    case JournalStep::Kind::kMove:
    case JournalStep::Kind::kMoveUnlessTaken:
    case JournalStep::Kind::kMoveElseErase:
      in_place = FinishMove(dos, plan, step, uploads, present, line, instead);
      break;
    case JournalStep::Kind::kRecord:
      if (!present.Take(step.record)) PutInPlace(dos, uploads, -1, step.target, step.record);
      in_place = true;
      break;
    case JournalStep::Kind::kErase: {
      ReceivedFile found = dos.OpenReceived(step.source, plan.hs_ul_dir, OpenMode::kReadWrite);
      if (found.status == Received::kOpen) {
        if (found.id == step.source_id) dos.EraseReceived(found.handle);
        dos.Close(found.handle);
      }
      break;
    }
    case JournalStep::Kind::kMoveToBad:
      FinishMoveToBad(dos, plan, step, line, instead);
      break;
    case JournalStep::Kind::kNote:
      break;
  }
  if (!line.empty()) WriteLineOnce(sysop_log, &journal, i, line, instead);
  return in_place;
}

}  // namespace

Recovery AlreadyDone(Dos& dos, const std::optional<JournalDone>& done) {
  Recovery recovery;
  if (!done) return recovery;
  HsLogSeen seen = SeeHsLog(dos, static_cast<int64_t>(done->hs_log_bytes));
  if (seen.long_enough && seen.crc == done->hs_log_crc &&
      (!done->hs_log_stamp || *done->hs_log_stamp == seen.stamp)) {
    recovery.hs_log_done = static_cast<int64_t>(done->hs_log_bytes);
    recovery.files_of_this_log = done->files;
    recovery.begun_for = done->caller;
  }
  return recovery;
}

HsLogSeen SeeHsLog(Dos& dos, int64_t length) {
  HsLogSeen seen;
  FileHandle f = dos.Open("HS.LOG", OpenMode::kRead);
  seen.stamp = dos.Stamp(f);
  std::string buf(64 * 1024, '\0');
  int64_t left = length;
  while (left > 0) {
    size_t n = dos.Read(f, buf.data(), static_cast<size_t>(std::min<int64_t>(left, buf.size())));
    if (n == 0) break;
    seen.crc = Crc32(std::string_view(buf.data(), n), seen.crc);
    left -= static_cast<int64_t>(n);
  }
  dos.Close(f);
  seen.long_enough = left == 0;
  return seen;
}

namespace {

// Makes the checks that the journal's run had still to make, for its
// caller: nothing of them goes to the caller on the line now, who is
// someone else.
void DecideForTheJournalsCaller(Dos& dos, DoorKit& kit, const Settings& settings,
                                JournalFile& journal) {
  const JournalPlan& plan = journal.contents()->plan;
  auto pending = std::find_if(plan.steps.begin(), plan.steps.end(),
                              [](const JournalStep& s) { return s.Pending(); });
  if (pending == plan.steps.end()) return;
  Settings in_its_directories = settings;
  in_its_directories.tag_ul_dir = plan.tag_ul_dir;
  in_its_directories.hs_ul_dir = plan.hs_ul_dir;
  UploadRun run{dos, kit, in_its_directories, {}, pending->record};
  const bool local_only = kit.settings.local_only;
  kit.settings.local_only = true;
  try {
    DecidePendingSteps(run, journal);
  } catch (...) {
    kit.settings.local_only = local_only;
    throw;
  }
  kit.settings.local_only = local_only;
}

// Carries out the journal's plan where it is not done yet, then removes
// it.
Recovery CompleteJournal(Dos& dos, DoorKit& kit, const Settings& settings,
                         JournalFile& journal_file) {
  JournalFile* journal = &journal_file;
  DecideForTheJournalsCaller(dos, kit, settings, *journal);
  const JournalPlan& plan = journal->contents()->plan;

  UploadDirectoryFile uploads(dos, plan.uploads_path);
  AppendFile sysop_log(dos, plan.sysop_log_path);
  RecordsPresent present(dos, plan, OpenMode::kReadWrite);
  TransferTotals totals;
  for (size_t i = 0; i < plan.steps.size(); ++i) {
    if (FinishStep(dos, *journal, i, uploads, sysop_log, present)) {
      totals.files += 1;
      totals.kbytes += plan.steps[i].kbytes;
    }
  }
  const size_t steps = plan.steps.size();
  if (totals.files > 0) {
    WriteLineOnce(sysop_log, &*journal, Journal::ExtraIndex(steps, Journal::kSummaryLine),
                  SummaryLine(totals, plan.hour, plan.minute));
    if (plan.held) {
      WriteLineOnce(sysop_log, &*journal, Journal::ExtraIndex(steps, Journal::kCreditLine),
                    kNotCreditedLine);
    } else {
      WriteLineOnce(sysop_log, &*journal, Journal::ExtraIndex(steps, Journal::kCreditLine),
                    kCreditedLine);
      UserFile users(dos, plan.users_path);
      CreditCaller(users, plan.caller, totals, &*journal);
      users.Sync();
      users.Close();
    }
  }
  WriteLineOnce(sysop_log, &*journal, Journal::ExtraIndex(steps, Journal::kCompletedLine),
                "-- TOVRA: Completed the interrupted run of " + plan.caller_name);
  uploads.Sync();
  uploads.Close();
  sysop_log.Sync();
  sysop_log.Close();
  dos.SyncDirectory(plan.tag_ul_dir);
  if (plan.hs_ul_dir != plan.tag_ul_dir) dos.SyncDirectory(plan.hs_ul_dir);
  SyncBadUploadDirectories(dos, plan.steps);

  JournalDone done{plan.hs_log_bytes, plan.hs_log_crc, totals.files, plan.hs_log_stamp,
                   plan.caller};
  journal->Remove(done);
  return AlreadyDone(dos, done);
}

}  // namespace

namespace {

// Says on the local screen, and in the sysop log where it can, that the
// journal of `plan` cannot be completed, before the stop's report: the same
// failure may come back at every run until the sysop acts.
void SayNotCompleted(Dos& dos, DoorKit& kit, const JournalPlan& plan, const Stop& stop) {
  std::string line = "-- TOVRA: Could not complete the interrupted run of " + plan.caller_name +
                     " (TOVRA.JNL kept): run-time error " + std::to_string(stop.error_number());
  kit.WriteLocalLine(line.substr(3));
  try {
    AppendFile sysop_log(dos, plan.sysop_log_path);
    sysop_log.WriteLine(line);
    sysop_log.Close();
  } catch (const Stop&) {
    // The log cannot take it either: the report on the screen says it.
  }
}

}  // namespace

Recovery FinishInterruptedRun(Dos& dos, DoorKit& kit, const Settings& settings) {
  JournalFile::ReserveNames(dos);
  std::optional<JournalFile> journal = JournalFile::Open(dos);
  if (journal && journal->contents()) {
    // Checked against the configuration, then completed; a failure of
    // either keeps the journal and says so.
    const JournalPlan& plan = journal->contents()->plan;
    try {
      if (!SetAsideUnlessGenuine(dos, kit, settings, *journal)) {
        kit.WriteLocalLine("Completing the interrupted run of " + plan.caller_name + "...");
        return CompleteJournal(dos, kit, settings, *journal);
      }
    } catch (const Stop& stop) {
      if (stop.kind() == Stop::Kind::kRuntimeError) SayNotCompleted(dos, kit, plan, stop);
      throw;
    }
    journal.reset();
  } else if (journal && !SetAsideUnlessGenuine(dos, kit, settings, *journal)) {
    // Written whole and synced before the first change: a torn journal
    // belongs to a run that had changed no BBS file.
    kit.WriteLocalLine("TOVRA.JNL is torn: its run had changed nothing yet. It is removed.");
    journal->RemoveTorn();
  }
  Recovery done = AlreadyDone(dos, JournalFile::ReadDone(dos));
  done.done_before = done.hs_log_done > 0;
  return done;
}

std::vector<std::string> DescribeJournal(Dos& dos, const JournalContents& journal) {
  const JournalPlan& plan = journal.plan;
  std::vector<std::string> out;
  RecordsPresent present(dos, plan, OpenMode::kRead);
  uint32_t files = 0;
  uint32_t to_check = 0;
  for (const JournalStep& step : plan.steps) {
    const std::string name = step.record.FileName();
    if (step.Pending()) {
      ++to_check;
      const bool test = step.checks & JournalStep::kCheckTest;
      const bool diz = step.checks & JournalStep::kCheckDiz;
      out.push_back(std::string(test ? "test " : "read the FILE_ID.DIZ of ") + step.CheckedPath() +
                    (test && diz ? " and read its FILE_ID.DIZ" : "") + ", then put it in place" +
                    (test ? " if it passes" : ""));
      continue;
    }
    switch (step.kind) {
      case JournalStep::Kind::kMove:
      case JournalStep::Kind::kMoveUnlessTaken:
      case JournalStep::Kind::kMoveElseErase: {
        MoveAssessment a = AssessMove(dos, plan, step, OpenMode::kRead);
        if (a.source >= 0) dos.Close(a.source);
        MoveState state = a.state;
        bool recorded = state == MoveState::kDone && present.Take(step.record);
        if (state == MoveState::kToDo) {
          out.push_back("move " + step.source + " to " + step.target + ", append its record");
        } else if (state == MoveState::kDone) {
          out.push_back(name + (recorded ? ": moved and recorded" : ": moved, append its record"));
        } else if (step.TakenIsDuplicate() && a.target_taken) {
          out.push_back(name + ": a duplicate, its name is taken in the upload directory" +
                        (step.kind == JournalStep::Kind::kMoveElseErase ? ", erase it" : ""));
        } else {
          out.push_back(name + ": cannot be completed, " + Why(state));
        }
        if (state == MoveState::kDone || state == MoveState::kToDo) ++files;
        break;
      }
      case JournalStep::Kind::kMoveToBad: {
        MoveAssessment a = AssessMove(dos, plan, step, OpenMode::kRead);
        if (a.source >= 0) dos.Close(a.source);
        if (a.state == MoveState::kToDo) {
          out.push_back("move " + step.source + " to " + step.target + " (failed the upload test)");
        } else if (a.state == MoveState::kDone) {
          out.push_back(name + ": moved to " + TargetDirectory(step.target));
        } else if (a.state == MoveState::kTaken) {
          out.push_back(name + ": failed the upload test, its name is taken in " +
                        TargetDirectory(step.target));
        } else {
          out.push_back(name + ": cannot be completed, " + Why(a.state));
        }
        break;
      }
      case JournalStep::Kind::kRecord:
        out.push_back(name + (present.Take(step.record) ? ": recorded" : ": append its record"));
        ++files;
        break;
      case JournalStep::Kind::kErase:
        out.push_back("erase " + step.source + " if it is still there");
        break;
      case JournalStep::Kind::kNote:
        break;
    }
  }
  std::string credit = plan.held ? "not credited (uploads wait for validation)"
                                 : (journal.marks.credit ? "credit written, checked against the "
                                                           "user record"
                                                         : "credit him");
  std::string more =
      to_check == 0 ? ""
                    : " and up to " + std::to_string(to_check) + " more that pass their checks";
  out.push_back("caller #" + std::to_string(plan.caller) + " " + plan.caller_name + ", " +
                std::to_string(files) + " files" + more + ": " + credit);
  return out;
}

}  // namespace tovra
