#include "records/step_assessment.h"

#include "dos/dos_path.h"
#include "dos/record_file.h"

namespace tovra {
namespace {

std::string Key(const UploadRecord& r) {
  return r.FileName() + '\0' + r.Uploader() + '\0' + r.DateText() + '\0' +
         std::to_string(r.DayNumber()) + '\0' + std::to_string(r.SizeBlocks());
}

}  // namespace

StepAction ActionOf(const JournalStep& step) {
  switch (step.kind) {
    case JournalStep::Kind::kMove:
    case JournalStep::Kind::kMoveUnlessTaken:
    case JournalStep::Kind::kMoveElseErase:
      return StepAction::kPlace;
    case JournalStep::Kind::kRecord:
      return StepAction::kRecord;
    case JournalStep::Kind::kErase:
      return StepAction::kErase;
    case JournalStep::Kind::kMoveToBad:
      return StepAction::kMoveToBad;
    case JournalStep::Kind::kNote:
      break;
  }
  return StepAction::kNone;
}

const char* Why(MoveState state) {
  return state == MoveState::kTaken ? "its name is taken in the upload directory"
                                    : "the file is gone";
}

MoveAssessment AssessMove(Dos& dos, const JournalPlan& plan, const JournalStep& step,
                          OpenMode mode) {
  MoveAssessment a;
  std::string target_dir =
      ActionOf(step) == StepAction::kMoveToBad ? TargetDirectory(step.target) : plan.tag_ul_dir;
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

RecordsPresent::RecordsPresent(Dos& dos, const JournalPlan& plan, OpenMode mode) {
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

bool RecordsPresent::Take(const UploadRecord& record) {
  auto it = count_.find(Key(record));
  if (it == count_.end() || it->second == 0) return false;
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
                          RecordsPresent& present) {
  StepAssessment a;
  a.records = &present;
  StepAction action = ActionOf(step);
  if (action == StepAction::kPlace || action == StepAction::kMoveToBad) {
    a.file = AssessMove(dos, plan, step, OpenMode::kReadWrite);
  } else if (action == StepAction::kErase) {
    ReceivedFile found = dos.OpenReceived(step.source, plan.hs_ul_dir, OpenMode::kReadWrite);
    if (found.status == Received::kOpen) {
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
