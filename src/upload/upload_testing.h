// The upload tester (UL_TEST): does the received file pass the sysop's test
// (an archive test, a virus scanner) before it is put in place?
#ifndef TOVRA_UPLOAD_UPLOAD_TESTING_H_
#define TOVRA_UPLOAD_UPLOAD_TESTING_H_

#include "process/upload_tester.h"
#include "records/journal.h"
#include "upload/upload_run.h"

namespace tovra {

/// Runs the tester on the received file, with the file's host path, its
/// FileName and the uploader's name, for at most UL_TEST_SECS; its output
/// goes to the local screen line by line, never to the caller, who is told
/// that the file is being tested and, when it does not pass, that it was
/// not added.
/// The door kit's clock and carrier checks go on meanwhile: a hang-up or
/// the time used up ends the tester's process group and the run.
UploadTestVerdict TestUpload(UploadRun& run, const TransferFile& file);

/// The step for a file that did not pass: not recorded, not counted; moved
/// to BAD_UL_DIR when that is set (never replacing a file there: a name
/// taken there leaves it where it is), with its size in blocks and
/// kilobytes for the list of held files (records/held_files.h), else, when the tester found it bad,
/// erased when KILL_BAD_UL is on; else left where it is. A file that could
/// not be tested is never erased. The file as it is after the test (the
/// tester may have replaced it), and nothing when it is gone or no regular
/// file.
JournalStep RefuseFailedUpload(UploadRun& run, const TransferFile& file,
                               const UploadTestVerdict& verdict);

}  // namespace tovra

#endif  // TOVRA_UPLOAD_UPLOAD_TESTING_H_
