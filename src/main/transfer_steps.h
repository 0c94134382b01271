// The transfer log pass, second half: the planned steps carried out, in the
// order of HS.LOG, once the crash journal holds them.
#ifndef TOVRA_MAIN_TRANSFER_STEPS_H_
#define TOVRA_MAIN_TRANSFER_STEPS_H_

#include <vector>

#include "dos/text_file.h"
#include "main/upload_run.h"
#include "records/journal.h"
#include "records/journal_file.h"
#include "records/upload_directory_file.h"

namespace tovra {

/// Moves, records, erases and logs as `steps` say, marking each sysop log
/// line in `journal` (none: a run that receives no file), and adds the
/// received files to `totals`. A file found changed since it was planned
/// (another file in its place) stops the run with 5.
void CarryOutSteps(UploadRun& run, const std::vector<JournalStep>& steps,
                   UploadDirectoryFile& uploads, AppendFile& sysop_log, JournalFile* journal,
                   TransferTotals& totals);

/// Appends `record` under the lock of the data file's end, moving the
/// received file open as `received` (when it is not -1) to `target` first:
/// a lock that cannot be had leaves the file where it was.
void PutInPlace(Dos& dos, UploadDirectoryFile& uploads, FileHandle received,
                std::string_view target, const UploadRecord& record);

}  // namespace tovra

#endif  // TOVRA_MAIN_TRANSFER_STEPS_H_
