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

/// Writes through to the disk the directories that `steps` move failed
/// uploads into, or admitted ones out of (BAD_UL_DIR), each once.
void SyncBadUploadDirectories(Dos& dos, const std::vector<JournalStep>& steps);

}  // namespace tovra

#endif  // TOVRA_UPLOAD_TRANSFER_STEPS_H_
