// The files in BAD_UL_DIR, which wait for the sysop's decision: each with
// its age and, when a run on this node held it there (the list of held
// files, records/held_files.h), its uploader and why it was held, so that
// tovra --admit can put it in place once the tester is seen to.
#ifndef TOVRA_INSPECT_BAD_UPLOADS_H_
#define TOVRA_INSPECT_BAD_UPLOADS_H_

#include <cstdint>
#include <vector>

#include "config/settings.h"
#include "dos/dos.h"
#include "inspect/check_findings.h"

namespace tovra {

/// The files in BAD_UL_DIR (none when it is unset or names no directory),
/// in byte order, with their age in days against the day number `today`:
/// since they were held, or since their last change when no run on this
/// node held them.
std::vector<BadUpload> ListBadUploads(Dos& dos, const Settings& settings, uint16_t today);

}  // namespace tovra

#endif  // TOVRA_INSPECT_BAD_UPLOADS_H_
