// A journal found in the node's state directory that is not to be carried out (see
// records/journal_validation.h) is set aside before the run, and the sysop
// told.
#ifndef TOVRA_UPLOAD_JOURNAL_SET_ASIDE_H_
#define TOVRA_UPLOAD_JOURNAL_SET_ASIDE_H_

#include "config/settings.h"
#include "door/door_kit.h"
#include "dos/dos.h"
#include "records/journal_file.h"

namespace tovra {

/// Sets `journal` aside (JournalFile::SetAside) when it is not to be carried
/// out (WhyNotCarriedOut with the settings' JournalSettingsOf), with one
/// line on the local screen and one in the sysop log that name it, its new
/// name and why; returns whether it did.
bool SetAsideUnlessGenuine(Dos& dos, DoorKit& kit, const Settings& settings, JournalFile& journal);

}  // namespace tovra

#endif  // TOVRA_UPLOAD_JOURNAL_SET_ASIDE_H_
