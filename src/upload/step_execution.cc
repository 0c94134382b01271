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

// What MoveAndRecord came to.
struct Moved {
  bool moved = true;
  /// Not moved: its content is on the BBS by now.
  std::optional<ContentCheck::Original> same;
};

// Moves the received file open as `received` to the target of `step`,
// `index` of its run, and appends its record (unless `present` has it),
// both under the lock of the data file's end: a lock that cannot be had
// leaves the file where it was. A target name that is taken stops the run
// with 5, or, for the moves of the duplicate check, gives `moved` false
// with nothing moved or appended. With `content`, its file's content found
// on the BBS under the lock is not moved either, and the file moved goes
// into the index under it.
Moved MoveAndRecord(Dos& dos, UploadDirectoryFile& uploads, FileHandle received,
                    const JournalStep& step, size_t index, RecordsPresent* present,
                    ContentCheck* content) {
  std::optional<FileContent> known;
  if (content != nullptr) known = content->ContentForMove(index, received);
  uploads.LockEnd();
  std::optional<FileStamp> before;
  if (known) {
    if (std::optional<ContentCheck::Original> same =
            content->OnTheBbs(*known, {known->stamp.device, known->stamp.inode})) {
      uploads.UnlockEnd();
      return {false, same};
    }
    before = content->DirectoryNow();
  }
  if (!TakenNameIsDuplicate(step)) {
    dos.MoveReceived(received, step.target);
  } else if (!dos.MoveReceivedIfFree(received, step.target)) {
    uploads.UnlockEnd();
    return {false, std::nullopt};
  }
  if (!Recorded(present, step.record)) uploads.Append(step.record);
  if (known) content->Placed(*known, received, SplitDosPath(step.target).name, before);
  uploads.UnlockEnd();
  return {};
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
std::string LineOf(const JournalStep& step, StepOutcome outcome, const MoveAssessment& file,
                   std::string& instead) {
  const std::string name = step.record.FileName();
  std::string line;
  switch (outcome) {
    case StepOutcome::kCopyLeft:
      line = CopyLine(name, file.same_as, file.same_files, kLeftInPlace);
      break;
    case StepOutcome::kCopyKept:
      line = WithOutcome(step.log_line, kOriginalChanged);
      break;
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
                        AppendFile& sysop_log, JournalFile* journal, ContentCheck* content) {
  MoveAssessment& file = found.file;
  StepOutcome outcome = OutcomeOf(step, file);
  // A move finds its target name taken only now: what that comes to.
  bool moved = true;
  if (outcome == StepOutcome::kMoveAndRecord) {
    Moved m = MoveAndRecord(dos, uploads, file.source, step, index, found.records, content);
    moved = m.moved;
    if (m.same) {
      file.same_as = m.same->name;
      file.same_files = m.same->same_files;
      outcome = OutcomeOf(step, file);
      moved = true;
    }
  } else if (outcome == StepOutcome::kMoveToBad) {
    moved = dos.MoveReceivedIfFree(file.source, step.target);
  } else if (outcome == StepOutcome::kEraseCopy) {
    // Only evidence that holds erases: the two files compared once more.
    if (content == nullptr || !content->StillSame(step, file.source)) {
      file.original_changed = true;
      outcome = OutcomeOf(step, file);
    }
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
    case StepOutcome::kEraseCopy:
      // A duplicate's erasure may be what a stopped run did last.
      if (file.source >= 0) dos.EraseReceived(file.source);
      break;
    default:
      break;
  }
  if (file.source >= 0) dos.Close(file.source);

  std::string instead;
  std::string line = LineOf(step, outcome, file, instead);
  if (!line.empty()) WriteLineOnce(sysop_log, journal, index, line, instead);
  return {PutsInPlace(outcome), IsDuplicate(outcome)};
}

}  // namespace tovra
