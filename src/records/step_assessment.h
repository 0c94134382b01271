// What a step of a crash journal does and where it stands on disk: the one
// place that reads a step's kind, asked by the run that carries the steps
// out, by the recovery that finishes them and by tovra-inspect that
// describes a pending journal.
#ifndef TOVRA_RECORDS_STEP_ASSESSMENT_H_
#define TOVRA_RECORDS_STEP_ASSESSMENT_H_

#include <map>
#include <string>
#include <string_view>

#include "dos/dos.h"
#include "records/journal.h"
#include "records/upload_record.h"

namespace tovra {

/// What a step does, whatever the kind that says it.
enum class StepAction {
  kPlace,      // move the received file to its target in the upload directory, record it
  kRecord,     // a file that stays where it is: record it
  kErase,      // erase the received file
  kMoveToBad,  // move the received file to BAD_UL_DIR, no record
  kNone,       // only its sysop log line
};

StepAction ActionOf(const JournalStep& step);

/// Where a planned move (kPlace, kMoveToBad) stands.
enum class MoveState {
  kDone,   // the file is in the target directory under its new name
  kToDo,   // the file is still in HS/Link's directory, its new name free
  kGone,   // the file is not in HS/Link's directory: it can never be moved
  kTaken,  // the file is there, but another file has its new name
};

/// Why a move that is kGone or kTaken can never be done.
const char* Why(MoveState state);

struct MoveAssessment {
  MoveState state = MoveState::kGone;
  /// kToDo, kTaken: the file, left open (in the mode asked for).
  FileHandle source = -1;
  /// Another file has the new name (in any state but kDone).
  bool target_taken = false;
};

/// Where the move of `step` of `plan` stands; reads, changes nothing.
MoveAssessment AssessMove(Dos& dos, const JournalPlan& plan, const JournalStep& step,
                          OpenMode mode);

/// The records that an interrupted run may have appended: those from its
/// first record on, read once, told apart by what identifies an upload (a
/// description may have been typed since, and the BBS may have changed the
/// flags).
class RecordsPresent {
 public:
  RecordsPresent(Dos& dos, const JournalPlan& plan, OpenMode mode);

  /// Whether `record` is there (each record found answers once).
  bool Take(const UploadRecord& record);

 private:
  std::map<std::string, int> count_;
};

/// Where a step stands, as the one who carries it out finds it.
struct StepAssessment {
  /// The received file of a move or an erasure: kToDo with the file open
  /// for reading and writing, kDone, or why it can never be done (an
  /// erasure whose file is gone or changed is kGone: nothing to erase).
  MoveAssessment file;
  /// The records already in the data file, each answering once (none:
  /// nothing recorded yet).
  RecordsPresent* records = nullptr;
};

/// A step that nothing is done of yet: its received file, when it has one,
/// open as `received`.
StepAssessment NothingDone(FileHandle received);

/// Where step `step` of `plan` stands, its records looked for in
/// `present`; reads, changes nothing.
StepAssessment AssessStep(Dos& dos, const JournalPlan& plan, const JournalStep& step,
                          RecordsPresent& present);

/// Whether the directory is there (an empty one is the current directory).
bool DirectoryThere(Dos& dos, const std::string& dir);

/// The directory that a move's target lies in, as a DOS path: the text of
/// `target` up to its last separator.
std::string TargetDirectory(std::string_view target);

}  // namespace tovra

#endif  // TOVRA_RECORDS_STEP_ASSESSMENT_H_
