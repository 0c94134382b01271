/*
 * Answers whether a received file's name is already taken, from one set of folded names built by
 * the constructor from the data file and, usually, the listing of TAG_UL_DIR. CheckDuplicate only
 * reads that set; Note extends it, so planned steps must be passed to Note before a later file of
 * the same run can collide with them.
 */
#include "upload/duplicate_check.h"

#include "dos/dos_path.h"
#include "dos/folded_names.h"
#include "dos/record_file.h"
#include "records/step_assessment.h"
#include "records/upload_lines.h"
#include "records/upload_record.h"

namespace tovra {

BbsNames::BbsNames(UploadRun& run) {
  const Settings& settings = run.settings;
  RecordFile uploads(run.dos, settings.UploadsPath(), UploadRecord::kSize, OpenMode::kRead);
  int64_t whole = uploads.Count();
  UploadRecord r;
  for (int64_t i = 0; i < whole; ++i) {
    uploads.Read(r.bytes.data());
    names_.insert(FoldedName(r.FileName()));
  }
  uploads.Close();
  // If both settings named one directory, its listing would hold the received files too, and each
  // would count as its own duplicate.
  if (!SameDosText(settings.tag_ul_dir, settings.hs_ul_dir)) {
    for (const std::string& name : run.dos.ListDirectory(settings.tag_ul_dir)) {
      names_.insert(FoldedName(name));
    }
  }
}

bool BbsNames::Has(std::string_view name) const { return names_.count(FoldedName(name)) != 0; }

void BbsNames::Note(const JournalStep& step) {
  if (Receives(step)) names_.insert(FoldedName(step.record.FileName()));
}

std::optional<JournalStep> CheckDuplicate(UploadRun& run, const BbsNames& names,
                                          const TransferFile& file, const Admission& admitted,
                                          bool sent_twice) {
  const Settings& settings = run.settings;
  const bool acted_on = !admitted.entry.empty();  // else it lies in TAG_UL_DIR itself
  if (!sent_twice && !names.Has(file.file_name)) return std::nullopt;

  JournalStep step;
  step.record.SetFileName(file.file_name);
  std::string_view outcome = kLeftInPlace;
  // Tested before KILL_BAD_UL, because the earlier line's step still needs this file and an erase
  // here could take it away.
  if (sent_twice) {
    outcome = kSentTwice;
  } else if (settings.kill_bad_ul && acted_on) {
    step.kind = JournalStep::Kind::kErase;
    step.source = InDirectory(settings.hs_ul_dir, admitted.entry);
    step.source_id = admitted.id;
    outcome = kErased;
  }
  step.log_line = DuplicateLine(file.file_name, outcome);
  run.kit.SendLine(0, 7, 0, DuplicateNotice(file.file_name));
  return step;
}

void TreatTakenNameAsDuplicate(const Settings& settings, JournalStep& step) {
  // A second call changes nothing, since the kind is then no longer kMove.
  if (step.kind != JournalStep::Kind::kMove) return;
  step.kind = settings.kill_bad_ul ? JournalStep::Kind::kMoveElseErase
                                   : JournalStep::Kind::kMoveUnlessTaken;
}

}  // namespace tovra
