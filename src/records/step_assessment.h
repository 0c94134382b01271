// What a step of a crash journal does, where it stands on disk and what
// carrying it out comes to: the one place that reads a step's kind, asked
// by the run that carries the steps out, by the recovery that finishes them
// and by tovra-inspect that describes a pending journal.
#ifndef TOVRA_RECORDS_STEP_ASSESSMENT_H_
#define TOVRA_RECORDS_STEP_ASSESSMENT_H_

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos.h"
#include "records/journal.h"
#include "records/upload_directory_file.h"
#include "records/upload_record.h"

namespace tovra {

/// Where a planned move (kPlace, kMoveToBad) stands.
enum class MoveState {
  kDone,   // the file is in the target directory under its new name
  kToDo,   // the file is still in HS/Link's directory, its new name free
  kGone,   // the file is not in HS/Link's directory: it can never be moved
  kTaken,  // the file is there, but another file has its new name
};

struct MoveAssessment {
  MoveState state = MoveState::kGone;
  /// kToDo, kTaken: the file, left open (in the mode asked for).
  FileHandle source = -1;
  /// Another file has the new name (in any state but kDone).
  bool target_taken = false;
  /// kToDo: the file's bytes (or, `same_files`, its files) were found on
  /// the BBS, in `same_as` of TAG_UL_DIR, by the time it was to be moved.
  std::string same_as;
  bool same_files = false;
  /// An erasure of a copy (kEraseSameBytes, kEraseSameFiles): the file it
  /// copies no longer holds the same.
  bool original_changed = false;
};

/// What carrying out a step comes to, from where it stands.
enum class StepOutcome {
  kMoveAndRecord,    // move the received file into the upload directory, append its record
  kRecordMoved,      // it is in place already: append its record unless it is there
  kRecord,           // a file that stays where it is: append its record unless it is there
  kDuplicateErased,  // its name is taken: the duplicate that the duplicate check would have
                     // found, not recorded, erased (unless it is gone already)
  kDuplicateLeft,    // the same, left where it is
  kErase,            // erase the received file
  kNothingToErase,   // the file to erase is gone, or another file is in its place
  kMoveToBad,        // move the received file to BAD_UL_DIR
  kMovedToBad,       // it is in BAD_UL_DIR already
  kBadNameTaken,     // its name is taken in BAD_UL_DIR: left where it is
  kFileGone,         // it can never be done: the file is gone
  kNameTaken,        // it can never be done: its name is taken in the upload directory
  kLineOnly,         // nothing but its sysop log line (a line left alone, a file refused)
  kCopyLeft,         // a move whose bytes or files are on the BBS by the time it comes: the copy
                     // that the duplicate check by content would have found, left where it is
  kEraseCopy,  // erase the received file, a copy of a file on the BBS that still holds the same
  kCopyKept,   // the file it is a copy of no longer holds the same: left where it is
};

/// What step `step` (decided: no checks still to make) comes to where its
/// received file stands as `file`: the one reading of a step's kind, which
/// the run and the recovery that carry the step out, and tovra-inspect
/// that describes it, all ask. (A file found gone whose name is taken is
/// a duplicate only for a step that erases duplicates: its erasure may be
/// what a stopped run did last; one that leaves them where they are can
/// never be done, the file being gone.)
StepOutcome OutcomeOf(const JournalStep& step, const MoveAssessment& file);

/// Whether the step with this outcome puts its file in place and records
/// it (it counts for the credit).
bool PutsInPlace(StepOutcome outcome);
/// Whether the outcome is a file that a duplicate check would have found,
/// found so only as the step is carried out (the caller is told then).
bool IsDuplicate(StepOutcome outcome);
/// Why a step with the outcome kFileGone or kNameTaken can never be done.
const char* WhyNever(StepOutcome outcome);

/// What a step does when nothing of it is done yet, whatever the kind that
/// says it.
enum class StepAction {
  kPlace,      // move the received file to its target in the upload directory, record it
  kRecord,     // a file that stays where it is: record it
  kErase,      // erase the received file
  kMoveToBad,  // move the received file to BAD_UL_DIR, no record
  kNone,       // only its sysop log line
};

StepAction ActionOf(const JournalStep& step);

/// Whether a step with `action` moves or erases a received file (which the
/// one who carries it out has to find first).
bool HasReceivedFile(StepAction action);

/// Whether the step, decided, puts a received file in place and records it
/// (those of the duplicate check unless their target name is taken by
/// then).
bool Receives(const JournalStep& step);

/// Whether a target name taken when the step is carried out makes its file
/// a duplicate (the moves of the duplicate check), and whether the step
/// then erases it: otherwise a taken name stops the run with 5.
bool TakenNameIsDuplicate(const JournalStep& step);
bool ErasesDuplicate(const JournalStep& step);

/// Whether `plan` is the admission of a held file (tovra --admit): its one
/// step a kAdmit, made of no HS.LOG.
bool IsAdmission(const JournalPlan& plan);

/// The directory that holds the received file of `step` before it is
/// moved: BAD_UL_DIR for an admission (the directory of its source), else
/// `hs_ul_dir`.
std::string SourceDirectory(const std::string& hs_ul_dir, const JournalStep& step);

/// Where the move of `step` of `plan` stands; reads, changes nothing.
MoveAssessment AssessMove(Dos& dos, const JournalPlan& plan, const JournalStep& step,
                          OpenMode mode);

/// What identifies an upload's record: its file name, uploader, date (text
/// and day number) and size in blocks. A description may have been typed
/// since it was appended, and the BBS may have changed its flags or moved
/// it (a pack of the data file).
std::string RecordIdentity(const UploadRecord& record);

/// Whether the step appends a record when it puts its file in place (its
/// `record` and `earlier_records` mean something).
bool HasRecord(const JournalStep& step);

/// Sets the earlier_records of each of `steps` that has a record: how many
/// of the first `count` whole records of `uploads` have its identity. Reads
/// them in order from the first; leaves the position past them.
void CountEarlierRecords(UploadDirectoryFile& uploads, int64_t count,
                         std::vector<JournalStep>& steps);

/// The records that an interrupted run may have appended, found anywhere in
/// the data file (the BBS may have packed it since, taking records out
/// before them, or all of the older ones) by their identity: of the records
/// with a step's identity, those beyond its earlier_records. Read once; only
/// the identities of the plan's steps are counted.
class RecordsPresent {
 public:
  RecordsPresent(Dos& dos, const JournalPlan& plan, OpenMode mode);

  /// Whether `record` is there (each record found answers once).
  bool Take(const UploadRecord& record);

 private:
  std::map<std::string, int64_t> count_;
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
/// `present`, its received file left open in `mode`; reads, changes
/// nothing.
StepAssessment AssessStep(Dos& dos, const JournalPlan& plan, const JournalStep& step,
                          RecordsPresent& present, OpenMode mode = OpenMode::kReadWrite);

/// Whether the directory is there (an empty one is the current directory).
bool DirectoryThere(Dos& dos, const std::string& dir);

/// The directory that a move's target lies in, as a DOS path: the text of
/// `target` up to its last separator.
std::string TargetDirectory(std::string_view target);

}  // namespace tovra

#endif  // TOVRA_RECORDS_STEP_ASSESSMENT_H_
