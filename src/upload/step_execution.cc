#include "upload/step_execution.h"

#include "dos/dos_path.h"
#include "records/held_files.h"
#include "records/upload_lines.h"
#include "textutil/day_number.h"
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
  const std::string dir = SourceDirectory(hs_ul_dir, step);
  if (!DirectoryThere(dos, dir)) return;
  ReceivedFile old_name = dos.OpenReceived(step.source, dir, OpenMode::kRead);
  if (old_name.status == Received::kOpen) dos.Close(old_name.handle);
  if (old_name.status == Received::kOtherLinks && old_name.id == step.source_id) {
    dos.Erase(InDirectory(dir, old_name.name));
  }
}

// Keeps what is needed to put the file that `step` moved to BAD_UL_DIR in
// place later for its uploader, the caller of `journal`'s plan, in the
// list of held files; nothing without a journal.
void KeepHeld(Dos& dos, const JournalStep& step, JournalFile* journal) {
  if (journal == nullptr) return;
  // The file as it lies there now, moved.
  ReceivedFile there = dos.OpenReceived(step.target, TargetDirectory(step.target), OpenMode::kRead);
  if (there.status != Received::kOpen) return;
  const FileStamp stamp = dos.Stamp(there.handle);
  dos.Close(there.handle);
  if (there.id != step.source_id) return;
  const JournalPlan& plan = journal->contents()->plan;
  const LocalTime now = dos.Now();
  FailedTestSaid said = ReadFailedTestLine(step.log_line);
  HeldFile held;
  held.name = step.record.FileName();
  held.id = step.source_id;
  held.bytes = stamp.size;
  held.modified_ns = stamp.modified_ns;
  held.caller = plan.caller;
  held.caller_name = plan.caller_name;
  held.size_blocks = step.record.SizeBlocks();
  held.kbytes = step.kbytes;
  held.day = DateToDayNumber(static_cast<int16_t>(now.month), static_cast<int16_t>(now.day),
                             static_cast<int16_t>(now.year));
  held.reason = std::move(said.why);
  held.output = std::move(said.output);
  HeldFiles::Hold(dos, held);
}

// The sysop log line that carrying out `step` to `outcome` writes, and
// the line that a stopped run may have written instead (the planned one,
// where this is another).
std::string LineOf(const JournalStep& step, StepOutcome outcome, std::string& instead) {
  const std::string name = step.record.FileName();
  std::string line;
  switch (outcome) {
    case StepOutcome::kDuplicateErased:
      line = DuplicateLine(name, kErased);
      break;
    case StepOutcome::kDuplicateLeft:
      line = DuplicateLine(name, kLeftInPlace);
      break;
    case StepOutcome::kBadNameTaken:
      line = WithOutcome(step.log_line, kBadNameTaken);
      break;
    case StepOutcome::kFileGone:
    case StepOutcome::kNameTaken:
      line = " - TOVRA could not complete \"" + name + "\": " + WhyNever(outcome);
      break;
    default:
      return step.log_line;
  }
  instead = step.log_line;
  return line;
}

}  // namespace

CarriedOut CarryOutStep(Dos& dos, const std::string& hs_ul_dir, const JournalStep& step,
                        size_t index, StepAssessment found, UploadDirectoryFile& uploads,
                        AppendFile& sysop_log, JournalFile* journal) {
  MoveAssessment& file = found.file;
  StepOutcome outcome = OutcomeOf(step, file);
  // A move finds its target name taken only now: what that comes to.
  bool moved = true;
  if (outcome == StepOutcome::kMoveAndRecord) {
    moved = MoveAndRecord(dos, uploads, file.source, step.target, step.record, found.records,
                          TakenNameIsDuplicate(step));
  } else if (outcome == StepOutcome::kMoveToBad) {
    moved = dos.MoveReceivedIfFree(file.source, step.target);
  }
  if (!moved) {
    file.state = MoveState::kTaken;
    file.target_taken = true;
    outcome = OutcomeOf(step, file);
  }
  switch (outcome) {
    case StepOutcome::kRecordMoved:
      RemoveSecondName(dos, hs_ul_dir, step);
      Record(uploads, step.record, found.records);
      break;
    case StepOutcome::kRecord:
      Record(uploads, step.record, found.records);
      break;
    case StepOutcome::kMoveToBad:
      KeepHeld(dos, step, journal);
      break;
    case StepOutcome::kMovedToBad:
      RemoveSecondName(dos, hs_ul_dir, step);
      KeepHeld(dos, step, journal);
      break;
    case StepOutcome::kErase:
    case StepOutcome::kDuplicateErased:
      // A duplicate's erasure may be what a stopped run did last.
      if (file.source >= 0) dos.EraseReceived(file.source);
      break;
    default:
      break;
  }
  if (file.source >= 0) dos.Close(file.source);

  std::string instead;
  std::string line = LineOf(step, outcome, instead);
  if (!line.empty()) WriteLineOnce(sysop_log, journal, index, line, instead);
  return {PutsInPlace(outcome), IsDuplicate(outcome)};
}

}  // namespace tovra
