// The end of a run once its steps are carried out, the same for a run of
// the door and for the recovery of a stopped one: the summary and credit
// lines, the credit, every change written through to the disk, the journal
// removed.
#ifndef TOVRA_UPLOAD_RUN_END_H_
#define TOVRA_UPLOAD_RUN_END_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "dos/dos.h"
#include "dos/text_file.h"
#include "records/journal_caller.h"
#include "records/journal_file.h"
#include "records/upload_directory_file.h"
#include "records/user_file.h"
#include "upload/upload_run.h"

namespace tovra {

/// The sysop log's summary line of a run, with the clock hour shown the
/// BBS's way (0 to 12 "am", 13 to 23 as 1 to 11 "pm").
std::string SummaryLine(const TransferTotals& totals, int hour, int minute);

/// Ends the run of `journal`'s plan, each sysop log line marked in the
/// journal: when `totals` has files, the summary line (at the plan's hour
/// and minute), and as `credit` says, the credit line and the credit of
/// the plan's caller in `users` (none: the plan's user file, opened here),
/// or the line that says his uploads wait for validation, or that his
/// record is gone; then `last_line` when it is not empty; the data file,
/// the user list and the sysop log synced, and the directories whose
/// entries the run changed (with `recovery`, every directory the plan's
/// steps may have changed), and the journal removed, its note saying that
/// `files_done` files of its HS.LOG got in place. The journal of an
/// admission (tovra --admit) leaves the note as it is: its file is marked
/// released in the list of held files instead, before the journal goes.
void EndRun(Dos& dos, JournalFile& journal, const TransferTotals& totals, uint32_t files_done,
            UploadDirectoryFile& uploads, AppendFile& sysop_log, UserFile* users, CreditNow credit,
            std::string_view last_line = {}, bool recovery = false);

/// What a run's own end does about the credit: its caller's uploads held
/// (`held`) or not.
inline CreditNow CreditOfRun(bool held) { return held ? CreditNow::kHeld : CreditNow::kCredit; }

}  // namespace tovra

#endif  // TOVRA_UPLOAD_RUN_END_H_
