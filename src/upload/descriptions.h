// The description prompts, once the run's files are in place.
#ifndef TOVRA_UPLOAD_DESCRIPTIONS_H_
#define TOVRA_UPLOAD_DESCRIPTIONS_H_

#include "upload/upload_run.h"

namespace tovra {

/// Asks the caller for the description of each of his records still
/// waiting for one, and writes each answer into its record at once.
void AskDescriptions(UploadRun& run);

}  // namespace tovra

#endif  // TOVRA_UPLOAD_DESCRIPTIONS_H_
