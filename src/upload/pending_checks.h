// The upload checks that take time, the upload tester and the FILE_ID.DIZ
// import, made once the crash journal holds the whole plan of the transfer
// log: a run stopped while they run (a kill, a power cut, a run-time error)
// leaves the rest of its HS.LOG, in its caller's name, to the next run on
// the node, which makes the checks not yet decided and finishes the plan.
#ifndef TOVRA_UPLOAD_PENDING_CHECKS_H_
#define TOVRA_UPLOAD_PENDING_CHECKS_H_

#include <cstddef>
#include <vector>

#include "records/journal.h"
#include "records/journal_file.h"
#include "upload/upload_run.h"

namespace tovra {

/// What the checks of `steps[index]` (a step still to check) decide: the
/// duplicate check by content first, when the step asks for it and
/// `run.content` is there (a copy is neither tested nor read), then the
/// tester (a file that fails gets the
/// step of a refused file; one that passes is found again, as the tester
/// may have put another file in its place), then the FILE_ID.DIZ import.
/// Without UL_TEST (the sysop turned it off since the plan was made) a
/// file that was to be tested is left where it is: no file that the
/// tester has not passed is ever put in place.
JournalStep MakeChecks(UploadRun& run, const std::vector<JournalStep>& steps, size_t index);

/// Makes the checks of every step of the journal still to check, in the
/// order of HS.LOG, and keeps each decision in the journal as it is made
/// (a stop or a kill during a later check keeps it; a power cut may take
/// it, and the check is made again), syncing them all once the last is
/// decided. `run` carries the uploader's name that the tester is given.
/// Once the caller is gone, the checks get kChecksWithoutCaller in all
/// (check_time.h): when that is up, the check under way is ended
/// undecided, and the steps still to check are left in the journal for the
/// next run on the node, as after a kill (for the same caller), with one
/// line on the local screen and in the sysop log; the run then ends with
/// the caller's stop (exit code 1, 2 or 7).
void DecidePendingSteps(UploadRun& run, JournalFile& journal);

}  // namespace tovra

#endif  // TOVRA_UPLOAD_PENDING_CHECKS_H_
