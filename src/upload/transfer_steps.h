// The transfer log pass, second half: the planned steps carried out, in the
// order of HS.LOG, once the crash journal holds them.
#ifndef TOVRA_UPLOAD_TRANSFER_STEPS_H_
#define TOVRA_UPLOAD_TRANSFER_STEPS_H_

#include <string>
#include <vector>

#include "dos/text_file.h"
#include "records/journal.h"
#include "records/journal_file.h"
#include "records/step_assessment.h"
#include "records/upload_directory_file.h"
#include "upload/upload_run.h"

namespace tovra {

/// Moves, records, erases and logs as `steps` say, marking each sysop log
/// line in `journal` (none: a run that changes no file), and adds the
/// received files to `totals`. A file found changed since it was planned
/// (another file in its place) stops the run with 5, and so does a target
/// name that is taken, except for the moves of the duplicate check, whose
/// file is then the duplicate it would have found (the caller is told).
void CarryOutSteps(UploadRun& run, const std::vector<JournalStep>& steps,
                   UploadDirectoryFile& uploads, AppendFile& sysop_log, JournalFile* journal,
                   TransferTotals& totals);

/// Writes through to the disk every directory whose entries `steps` may
/// have changed, each once: the target directory of each move (those of
/// BAD_UL_DIR where they are there) and `hs_ul_dir` (an admission's
/// BAD_UL_DIR), which each move or erasure takes a file from (a move of a file system without a rename
/// that never replaces is a link and an erasure). For the recovery, which
/// cannot know what the stopped run did.
void SyncDirectoriesOfSteps(Dos& dos, const std::string& hs_ul_dir,
                            const std::vector<JournalStep>& steps);

}  // namespace tovra

#endif  // TOVRA_UPLOAD_TRANSFER_STEPS_H_
