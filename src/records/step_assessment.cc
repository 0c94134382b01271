/*
 * Reads a journal step against the disk and reduces the two to one outcome. AssessStep, through
 * AssessMove for moves, finds the received file by its identity and leaves it open for the caller;
 * OutcomeOf then combines the step's kind with that state. ActionOf and the yes-or-no questions
 * about a step put made-up file states through OutcomeOf, so its switch decides them as well.
 * Records are matched in two passes: CountEarlierRecords notes the matches before the run appends,
 * and RecordsPresent later counts again and subtracts them.
 */
#include "records/step_assessment.h"

#include <algorithm>
#include <set>
#include <utility>

#include "dos/dos_path.h"
#include "dos/record_file.h"

namespace tovra {

std::string RecordIdentity(const UploadRecord& r) {
  // The zero bytes keep neighbouring fields apart: without them the name "AB" with uploader "C"
  // would equal "A" with "BC".
  return r.FileName() + '\0' + r.Uploader() + '\0' + r.DateText() + '\0' +
         std::to_string(r.DayNumber()) + '\0' + std::to_string(r.SizeBlocks());
}

StepOutcome OutcomeOf(const JournalStep& step, const MoveAssessment& file) {
  using Kind = JournalStep::Kind;
  switch (step.kind) {
    case Kind::kMove:
    case Kind::kMoveUnlessTaken:
    case Kind::kMoveElseErase:
    case Kind::kAdmit:
      // A run may have stopped between the move and the append, so a file already in place still
      // comes to an outcome that appends its record.
      if (file.state == MoveState::kDone) return StepOutcome::kRecordMoved;
      if (file.state == MoveState::kToDo) {
        return file.same_as.empty() ? StepOutcome::kMoveAndRecord : StepOutcome::kCopyLeft;
      }
      // Tests target_taken, not the state: with the source gone and the name taken, AssessMove
      // gives kGone with target_taken set, which is kDuplicateErased here but kFileGone for
      // kMoveUnlessTaken.
      if (step.kind == Kind::kMoveElseErase && file.target_taken) {
        return StepOutcome::kDuplicateErased;
      }
      if (step.kind == Kind::kMoveUnlessTaken && file.state == MoveState::kTaken) {
        return StepOutcome::kDuplicateLeft;
      }
      return file.state == MoveState::kTaken ? StepOutcome::kNameTaken : StepOutcome::kFileGone;
    case Kind::kRecord:
      return StepOutcome::kRecord;
    case Kind::kErase:
      return file.state == MoveState::kToDo ? StepOutcome::kErase : StepOutcome::kNothingToErase;
    case Kind::kEraseSameBytes:
    case Kind::kEraseSameFiles:
      if (file.state != MoveState::kToDo) return StepOutcome::kNothingToErase;
      return file.original_changed ? StepOutcome::kCopyKept : StepOutcome::kEraseCopy;
    case Kind::kMoveToBad:
      switch (file.state) {
        case MoveState::kDone:
          return StepOutcome::kMovedToBad;
        case MoveState::kToDo:
          return StepOutcome::kMoveToBad;
        case MoveState::kTaken:
          return StepOutcome::kBadNameTaken;
        case MoveState::kGone:
          break;
      }
      return StepOutcome::kFileGone;
    case Kind::kNote:
      break;
  }
  return StepOutcome::kLineOnly;
}

bool PutsInPlace(StepOutcome outcome) {
  return outcome == StepOutcome::kMoveAndRecord || outcome == StepOutcome::kRecordMoved ||
         outcome == StepOutcome::kRecord;
}

bool IsDuplicate(StepOutcome outcome) {
  return outcome == StepOutcome::kDuplicateErased || outcome == StepOutcome::kDuplicateLeft ||
         outcome == StepOutcome::kCopyLeft;
}

const char* WhyNever(StepOutcome outcome) {
  return outcome == StepOutcome::kNameTaken ? "its name is taken in the upload directory"
                                            : "the file is gone";
}

namespace {

// The file as the step finds it when nothing is done yet, and when its
// target name is taken by another file.
MoveAssessment Assessed(MoveState state, bool target_taken) {
  MoveAssessment a;
  a.state = state;
  a.target_taken = target_taken;
  return a;
}
const MoveAssessment& ToDo() {
  static const MoveAssessment a = Assessed(MoveState::kToDo, false);
  return a;
}
const MoveAssessment& TargetTaken() {
  static const MoveAssessment a = Assessed(MoveState::kTaken, true);
  return a;
}

}  // namespace

StepAction ActionOf(const JournalStep& step) {
  // Assumes the file is there and its new name free, so kMoveElseErase comes to kMoveAndRecord and
  // thus kPlace, and kEraseSameBytes to kEraseCopy and thus kErase. A kNote step ends in the
  // default.
  switch (OutcomeOf(step, ToDo())) {
    case StepOutcome::kMoveAndRecord:
      return StepAction::kPlace;
    case StepOutcome::kRecord:
      return StepAction::kRecord;
    case StepOutcome::kErase:
    case StepOutcome::kEraseCopy:
      return StepAction::kErase;
    case StepOutcome::kMoveToBad:
      return StepAction::kMoveToBad;
    default:
      return StepAction::kNone;
  }
}

bool HasReceivedFile(StepAction action) {
  return action == StepAction::kPlace || action == StepAction::kErase ||
         action == StepAction::kMoveToBad;
}

bool Receives(const JournalStep& step) {
  // Pending is asked first because OutcomeOf reads only decided steps.
  return !step.Pending() && PutsInPlace(OutcomeOf(step, ToDo()));
}

bool TakenNameIsDuplicate(const JournalStep& step) {
  // TargetTaken sets both the state kTaken and target_taken, as the two duplicate kinds each test
  // a different one. A kMove or kAdmit gives kNameTaken instead, which is no duplicate.
  return IsDuplicate(OutcomeOf(step, TargetTaken()));
}

bool ErasesDuplicate(const JournalStep& step) {
  return OutcomeOf(step, TargetTaken()) == StepOutcome::kDuplicateErased;
}

bool IsAdmission(const JournalPlan& plan) {
  // The size is tested first, since front() on an empty plan is undefined.
  return plan.steps.size() == 1 && plan.steps.front().kind == JournalStep::Kind::kAdmit;
}

std::string SourceDirectory(const std::string& hs_ul_dir, const JournalStep& step) {
  return step.kind == JournalStep::Kind::kAdmit ? TargetDirectory(step.source) : hs_ul_dir;
}

MoveAssessment AssessMove(Dos& dos, const JournalPlan& plan, const JournalStep& step,
                          OpenMode mode) {
  MoveAssessment a;
  std::string target_dir =
      ActionOf(step) == StepAction::kMoveToBad ? TargetDirectory(step.target) : plan.tag_ul_dir;
  ReceivedFile target = dos.OpenReceived(step.target, target_dir, OpenMode::kRead);
  if (target.status == Received::kOpen) dos.Close(target.handle);
  // Any status but kMissing counts as a taken name, even when the target could not be opened.
  bool target_there = target.status != Received::kMissing;
  if (target_there && target.id == step.source_id) {
    a.state = MoveState::kDone;
    return a;
  }
  // Set before the early returns below, so that a kGone result still tells whether the name is
  // taken.
  a.target_taken = target_there;
  const std::string source_dir = SourceDirectory(plan.hs_ul_dir, step);
  if (!DirectoryThere(dos, source_dir)) return a;
  ReceivedFile found = dos.OpenReceived(step.source, source_dir, mode);
  // A file of the right name but another identity is not the one planned: it is closed below and
  // the state stays kGone. On a match the handle passes to the caller, in kTaken as well as kToDo.
  if (found.status == Received::kOpen && found.id == step.source_id) {
    a.state = target_there ? MoveState::kTaken : MoveState::kToDo;
    a.source = found.handle;
    return a;
  }
  if (found.status == Received::kOpen) dos.Close(found.handle);
  return a;
}

bool HasRecord(const JournalStep& step) {
  const StepAction action = ActionOf(step);
  return action == StepAction::kPlace || action == StepAction::kRecord;
}

namespace {

// The identities of `steps`' records, each with a count, and their file
// names, so that a record of another name is passed over at once.
class IdentityCounts {
 public:
  explicit IdentityCounts(const std::vector<JournalStep>& steps) {
    for (const JournalStep& step : steps) {
      if (!HasRecord(step)) continue;
      counts_.emplace(RecordIdentity(step.record), 0);
      names_.insert(step.record.FileName());
    }
  }
  bool empty() const { return counts_.empty(); }
  // Counts the record where it lies.
  void Count(UploadRecord::View view) {
    // Most of the work is saved here: a record is copied and its identity built only when its name
    // matches a step's. The name alone does not decide, as another uploader may have used it.
    if (names_.find(view.FileName()) == names_.end()) return;
    UploadRecord r;
    view.CopyTo(r);
    auto it = counts_.find(RecordIdentity(r));
    if (it != counts_.end()) ++it->second;
  }
  std::map<std::string, int64_t>& counts() { return counts_; }

 private:
  std::map<std::string, int64_t> counts_;
  std::set<std::string, std::less<>> names_;
};

}  // namespace

// Has to run before the steps' own records are appended; otherwise they would count as earlier
// ones, and RecordsPresent would subtract them and report them missing.
void CountEarlierRecords(UploadDirectoryFile& uploads, int64_t count,
                         std::vector<JournalStep>& steps) {
  IdentityCounts found(steps);
  if (found.empty()) return;
  uploads.Seek(0);
  for (int64_t i = 0; i < count; ++i) found.Count(uploads.ReadInPlace());
  for (JournalStep& step : steps) {
    if (!HasRecord(step)) continue;
    step.earlier_records = static_cast<uint32_t>(found.counts()[RecordIdentity(step.record)]);
  }
}

RecordsPresent::RecordsPresent(Dos& dos, const JournalPlan& plan, OpenMode mode) {
  IdentityCounts found(plan.steps);
  if (found.empty()) return;
  RecordFile file(dos, plan.uploads_path, UploadRecord::kSize, mode);
  const int64_t whole = file.Count();  // a torn record at the end is none
  file.Seek(0);
  for (int64_t i = 0; i < whole; ++i) found.Count(UploadRecord::View(file.ReadInPlace()));
  file.Close();
  // Of each identity, the records that were there before the run are not
  // its own (each of its steps counted them alike; the most of them).
  std::map<std::string, int64_t> earlier;
  for (const JournalStep& step : plan.steps) {
    if (!HasRecord(step)) continue;
    int64_t& n = earlier[RecordIdentity(step.record)];
    // The maximum, not the sum: if two steps share an identity, each notes the same 1 earlier
    // record. With 3 now in the file, 3 - 1 leaves 2 for the run; a sum would leave only 1.
    n = std::max<int64_t>(n, step.earlier_records);
  }
  count_ = std::move(found.counts());
  // Can go below zero when earlier records were packed away (1 before, 0 now gives -1); Take
  // treats that as none left.
  for (const auto& [identity, n] : earlier) count_[identity] -= n;
}

bool RecordsPresent::Take(const UploadRecord& record) {
  auto it = count_.find(RecordIdentity(record));
  if (it == count_.end() || it->second <= 0) return false;
  // Uses up one record, so of two steps with the same identity and one record found, the first
  // gets true and the second false.
  --it->second;
  return true;
}

StepAssessment NothingDone(FileHandle received) {
  StepAssessment a;
  if (received >= 0) {
    a.file.state = MoveState::kToDo;
    a.file.source = received;
  }
  return a;
}

StepAssessment AssessStep(Dos& dos, const JournalPlan& plan, const JournalStep& step,
                          RecordsPresent& present, OpenMode mode) {
  StepAssessment a;
  // Only a pointer is kept: `present` must outlive the result.
  a.records = &present;
  // For kRecord and kNone no file is looked for; the state stays kGone, which OutcomeOf does not
  // consult for those kinds.
  StepAction action = ActionOf(step);
  if (action == StepAction::kPlace || action == StepAction::kMoveToBad) {
    a.file = AssessMove(dos, plan, step, mode);
  } else if (action == StepAction::kErase && DirectoryThere(dos, plan.hs_ul_dir)) {
    ReceivedFile found = dos.OpenReceived(step.source, plan.hs_ul_dir, mode);
    if (found.status == Received::kOpen) {
      // Guards the erasure: another file that now bears the name is closed and left kGone, which
      // OutcomeOf turns into kNothingToErase.
      if (found.id == step.source_id) {
        a.file.state = MoveState::kToDo;
        a.file.source = found.handle;
      } else {
        dos.Close(found.handle);
      }
    }
  }
  return a;
}

bool DirectoryThere(Dos& dos, const std::string& dir) { return dir.empty() || dos.FileExists(dir); }

std::string TargetDirectory(std::string_view target) {
  return std::string(SplitDosPath(target).dir);
}

}  // namespace tovra
