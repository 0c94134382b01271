// The duplicate check (DUPE_CHECK = Y): is the received file's name already
// on the BBS, in the upload directory data file or in TAG_UL_DIR?
#ifndef TOVRA_UPLOAD_DUPLICATE_CHECK_H_
#define TOVRA_UPLOAD_DUPLICATE_CHECK_H_

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "records/journal.h"
#include "upload/admission.h"
#include "upload/upload_run.h"

namespace tovra {

/// The names on the BBS, letters folded (a-z as A-Z), read once per run,
/// with what this run's plan adds to them.
class BbsNames {
 public:
  /// Reads the FileName of every whole record of the upload directory
  /// data file (a partial record at its end names nothing) and, unless
  /// HS/Link receives into it, the names in TAG_UL_DIR: there the received
  /// files lie themselves.
  explicit BbsNames(UploadRun& run);

  bool Has(std::string_view name) const;
  /// Takes in a planned step: the name it records, if any.
  void Note(const JournalStep& step);

 private:
  std::unordered_set<std::string> names_;
};

/// The step for a received file when its name is on the BBS already, or
/// (`sent_twice`) an earlier line of HS.LOG acts on the same file: not
/// moved, not recorded, not counted; erased when KILL_BAD_UL is on (never a
/// file sent twice, nor one in TAG_UL_DIR itself), else left where it is.
/// The caller is told. Nothing when the file is no duplicate.
std::optional<JournalStep> CheckDuplicate(UploadRun& run, const BbsNames& names,
                                          const TransferFile& file, const Admission& admitted,
                                          bool sent_twice);

/// A move planned with the duplicate check on: a target name that is taken
/// by the time the file is moved makes it a duplicate (erased when
/// KILL_BAD_UL is on), instead of stopping the run with 5.
void TreatTakenNameAsDuplicate(const Settings& settings, JournalStep& step);

}  // namespace tovra

#endif  // TOVRA_UPLOAD_DUPLICATE_CHECK_H_
