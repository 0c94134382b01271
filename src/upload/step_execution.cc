#include "upload/step_execution.h"

#include "dos/dos_path.h"
#include "records/upload_lines.h"
#include "upload/duplicate_check.h"
#include "upload/journal_lines.h"

namespace tovra {
namespace {

// Whether `present` has `record` (none: nothing is recorded yet).
bool Recorded(RecordsPresent* present, const UploadRecord& record) {
  return present != nullptr && present->Take(record);
}

// Appends `record` under the lock of the data file's end, unless `present`
// has it.
void Record(UploadDirectoryFile& uploads, const UploadRecord& record, RecordsPresent* present) {
  if (Recorded(present, record)) return;
  uploads.LockEnd();
  uploads.Append(record);
  uploads.UnlockEnd();
}

// Moves the received file open as `received` to `target` and appends
// `record` (unless `present` has it), both under the lock of the data
// file's end: a lock that cannot be had leaves the file where it was. A
// target name that is taken stops the run with 5, or, when
// `taken_is_duplicate`, gives false with nothing moved or appended.
bool MoveAndRecord(Dos& dos, UploadDirectoryFile& uploads, FileHandle received,
                   std::string_view target, const UploadRecord& record, RecordsPresent* present,
                   bool taken_is_duplicate) {
  uploads.LockEnd();
  if (!taken_is_duplicate) {
    dos.MoveReceived(received, target);
  } else if (!dos.MoveReceivedIfFree(received, target)) {
    uploads.UnlockEnd();
    return false;
  }
  if (!Recorded(present, record)) uploads.Append(record);
  uploads.UnlockEnd();
  return true;
}

// A move made as a link and an unlink (where the file system lacks a
// rename that never replaces) and stopped in between leaves the file with
// both names: the old one, a second link to the very file now in place, is
// taken away.
void RemoveSecondName(Dos& dos, const std::string& hs_ul_dir, const JournalStep& step) {
  if (!DirectoryThere(dos, hs_ul_dir)) return;
  ReceivedFile old_name = dos.OpenReceived(step.source, hs_ul_dir, OpenMode::kRead);
  if (old_name.status == Received::kOpen) dos.Close(old_name.handle);
  if (old_name.status == Received::kOtherLinks && old_name.id == step.source_id) {
    dos.Erase(InDirectory(hs_ul_dir, old_name.name));
  }
}

std::string CouldNotComplete(const JournalStep& step, MoveState state) {
  return " - TOVRA could not complete \"" + step.record.FileName() + "\": " + Why(state);
}

// The move of a received file into the upload directory, and its record,
// where they are not done yet. Sets the sysop log line to write when it is
// not the planned one, and the line that a stopped run may have written
// instead.
StepOutcome Place(Dos& dos, const std::string& hs_ul_dir, const JournalStep& step,
                  StepAssessment& found, UploadDirectoryFile& uploads, std::string& line,
                  std::string& instead) {
  MoveAssessment& a = found.file;
  StepOutcome outcome;
  if (a.state == MoveState::kDone) {
    RemoveSecondName(dos, hs_ul_dir, step);
    Record(uploads, step.record, found.records);
    outcome.in_place = true;
    return outcome;
  }
  if (a.state == MoveState::kToDo) {
    if (MoveAndRecord(dos, uploads, a.source, step.target, step.record, found.records,
                      step.TakenIsDuplicate())) {
      dos.Close(a.source);
      outcome.in_place = true;
      return outcome;
    }
    a.state = MoveState::kTaken;
    a.target_taken = true;
  }
  // Not in place, and it never will be.
  instead = line;  // the line a stopped run may have written
  if (step.TakenIsDuplicate() && a.target_taken &&
      (a.state == MoveState::kTaken || step.kind == JournalStep::Kind::kMoveElseErase)) {
    // The duplicate that the check would have found: handled as one (its
    // erasure may be what a stopped run did last).
    if (a.source >= 0 && step.kind == JournalStep::Kind::kMoveElseErase) {
      dos.EraseReceived(a.source);
    }
    line = TakenNameLine(step);
    outcome.duplicate = true;
  } else {
    line = CouldNotComplete(step, a.state);
  }
  if (a.source >= 0) dos.Close(a.source);
  return outcome;
}

// A file that failed the upload test, moved to BAD_UL_DIR where it is not
// there yet.
void MoveToBad(Dos& dos, const std::string& hs_ul_dir, const JournalStep& step,
               const MoveAssessment& a, std::string& line, std::string& instead) {
  if (a.state == MoveState::kDone) {
    RemoveSecondName(dos, hs_ul_dir, step);
    return;
  }
  bool moved = a.state == MoveState::kToDo && dos.MoveReceivedIfFree(a.source, step.target);
  if (a.source >= 0) dos.Close(a.source);
  if (moved) return;
  instead = line;
  line = a.state == MoveState::kGone ? CouldNotComplete(step, a.state)
                                     : WithOutcome(line, kBadNameTaken);
}

}  // namespace

bool HasReceivedFile(StepAction action) {
  return action == StepAction::kPlace || action == StepAction::kErase ||
         action == StepAction::kMoveToBad;
}

StepOutcome CarryOutStep(Dos& dos, const std::string& hs_ul_dir, const JournalStep& step,
                         size_t index, StepAssessment found, UploadDirectoryFile& uploads,
                         AppendFile& sysop_log, JournalFile* journal) {
  std::string line = step.log_line;
  std::string instead;
  StepOutcome outcome;
  switch (ActionOf(step)) {
    case StepAction::kPlace:
      outcome = Place(dos, hs_ul_dir, step, found, uploads, line, instead);
      break;
    case StepAction::kRecord:
      Record(uploads, step.record, found.records);
      outcome.in_place = true;
      break;
    case StepAction::kErase:
      // Gone or changed: nothing to erase.
      if (found.file.state == MoveState::kToDo) {
        dos.EraseReceived(found.file.source);
        dos.Close(found.file.source);
      }
      break;
    case StepAction::kMoveToBad:
      MoveToBad(dos, hs_ul_dir, step, found.file, line, instead);
      break;
    case StepAction::kNone:
      break;
  }
  if (!line.empty()) WriteLineOnce(sysop_log, journal, index, line, instead);
  return outcome;
}

}  // namespace tovra
