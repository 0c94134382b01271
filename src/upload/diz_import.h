// The FILE_ID.DIZ import (DIZ_IMPORT = Y): what description does the
// received file bring?
#ifndef TOVRA_UPLOAD_DIZ_IMPORT_H_
#define TOVRA_UPLOAD_DIZ_IMPORT_H_

#include "records/journal.h"
#include "upload/admission.h"
#include "upload/upload_run.h"

namespace tovra {

/// Reads the received file's FILE_ID.DIZ (or DESC.SDI), when it is an
/// archive with one, in a confined child process, before the file is
/// moved; when that gives a description, it goes into the step's record in
/// place of "?" (so the caller is not asked for it), a line saying so goes
/// to the sysop log after the step's own, and one to the caller. Any
/// failure of the reading means no import, never a stop. The door kit's
/// clock and carrier checks go on meanwhile.
void ImportDescription(UploadRun& run, const TransferFile& file, const Admission& admitted,
                       JournalStep& step);

}  // namespace tovra

#endif  // TOVRA_UPLOAD_DIZ_IMPORT_H_
