// What of the configuration a crash journal's steps depend on: the settings
// a journal is checked against, and the upload checks that a received
// file's step waits for.
#ifndef TOVRA_CONFIG_JOURNAL_SETTINGS_H_
#define TOVRA_CONFIG_JOURNAL_SETTINGS_H_

#include <cstdint>

#include "config/settings.h"
#include "records/journal.h"
#include "records/journal_validation.h"

namespace tovra {

/// The data file, user list, sysop log, TAG_UL_DIR, HS_UL_DIR, BAD_UL_DIR,
/// KILL_BAD_UL and DUPE_CONTENT of `settings`.
JournalSettings JournalSettingsOf(const Settings& settings);

/// A plan of a run of `settings`, its files and directories filled in (the
/// data file, the user list, the sysop log, TAG_UL_DIR, HS_UL_DIR), the rest
/// for the run to fill.
JournalPlan PlanOfSettings(const Settings& settings);

/// The upload checks that `settings` turn on (records/upload_checks.h:
/// each by its key of tovra.cfg, a flag set to Y or a program named), as
/// the checks byte of a received file's step.
uint8_t UploadChecksTurnedOn(const Settings& settings);

}  // namespace tovra

#endif  // TOVRA_CONFIG_JOURNAL_SETTINGS_H_
