// Carrying out one step of a crash journal: the one place that moves,
// records, erases and logs as a step says, from where the step stands. The
// run carries out its steps with nothing done yet; the recovery carries
// out those of an interrupted run from what it finds on disk.
#ifndef TOVRA_UPLOAD_STEP_EXECUTION_H_
#define TOVRA_UPLOAD_STEP_EXECUTION_H_

#include <cstddef>
#include <string>

#include "dos/dos.h"
#include "dos/text_file.h"
#include "records/journal.h"
#include "records/journal_file.h"
#include "records/step_assessment.h"
#include "records/upload_directory_file.h"
#include "upload/content_check.h"

namespace tovra {

/// What carrying out a step came to, for the run's totals and the caller.
struct CarriedOut {
  /// The received file is in place and recorded (it counts for the credit).
  bool in_place = false;
  /// Its target name is taken: the file is the duplicate that the
  /// duplicate check would have found.
  bool duplicate = false;
};

/// Carries out step `index` of a run, `step`, where `found` says it is not
/// done yet: moves its received file (left in HS_UL_DIR, `hs_ul_dir`) and
/// appends its record under the lock of the data file's end, erases it or
/// moves it to BAD_UL_DIR, then writes its sysop log line once (marked in
/// `journal`; none: a run that changes no file). Closes the received file
/// that `found` holds. A move whose target name is taken stops the run
/// with 5, except for the moves of the duplicate check; a move that can
/// never be done (its file gone, its name taken) is logged as such. A move
/// found done but stopped between its two names has the old name taken
/// away. With `content` (DUPE_CONTENT on), a move first looks, under the
/// same lock, for its file's content on the BBS (another node may have put
/// it in place since the check), and the file put in place goes into the
/// index; an erasure of a copy is made only while the file it copies still
/// holds the same (without `content`, never). What the step comes to is
/// OutcomeOf's (records/step_assessment.h), asked again when a move finds
/// its target name taken, or its content in place, only then.
CarriedOut CarryOutStep(Dos& dos, const std::string& hs_ul_dir, const JournalStep& step,
                        size_t index, StepAssessment found, UploadDirectoryFile& uploads,
                        AppendFile& sysop_log, JournalFile* journal,
                        ContentCheck* content = nullptr);

}  // namespace tovra

#endif  // TOVRA_UPLOAD_STEP_EXECUTION_H_
