// tovra --admit NAME, run by the sysop in the node directory: a file that
// a run moved to BAD_UL_DIR (the upload tester did not pass it) tested
// again and put in place for its uploader, as the run would have put it,
// once the sysop has seen to the tester.
#ifndef TOVRA_UPLOAD_HELD_ADMISSION_H_
#define TOVRA_UPLOAD_HELD_ADMISSION_H_

#include <string_view>

#include "config/settings.h"
#include "door/door_kit.h"
#include "dos/dos.h"

namespace tovra {

/// The exit codes of an admission refused, which changes nothing: the name
/// is held by no run on this node (none in the list of held files, or the
/// file in BAD_UL_DIR is not the one held, or its uploader's record is no
/// longer his); the tester fails the file now or cannot test it; its name
/// is on the BBS already.
inline constexpr int kExitNotHeld = 65;
inline constexpr int kExitTesterRefuses = 66;
inline constexpr int kExitNameTaken = 67;

/// Finishes the node's interrupted journal first (as a run does; when it
/// was the admission of `name`, that is the admission). Then, for the file
/// of the list of held files (records/held_files.h) named `name` (letters
/// folded) that BAD_UL_DIR still holds: runs UL_TEST on it, when set, as a
/// run would (its time limit, its output on the local screen); when it
/// passes, puts it in place as the run would have, through a journal of
/// its own: moved to TAG_UL_DIR, its record appended with its uploader,
/// the size HS/Link gave, the date of today and "?" for its description;
/// its " - TOVRA uploaded" line, a line saying that it was admitted, the
/// summary line and the credit line in the sysop log; the uploader
/// credited unless his uploads wait for validation; the file released
/// from the list. Says what it did on the local screen. A refusal stops
/// with its exit code above and one line, before anything is changed.
void AdmitHeldFile(Dos& dos, DoorKit& kit, const Settings& settings, std::string_view name);

}  // namespace tovra

#endif  // TOVRA_UPLOAD_HELD_ADMISSION_H_
