// The settings a crash journal is checked against, taken from the
// configuration.
#ifndef TOVRA_CONFIG_JOURNAL_SETTINGS_H_
#define TOVRA_CONFIG_JOURNAL_SETTINGS_H_

#include "config/settings.h"
#include "records/journal_validation.h"

namespace tovra {

/// The data file, user list, sysop log, TAG_UL_DIR, HS_UL_DIR, BAD_UL_DIR
/// and KILL_BAD_UL of `settings`.
JournalSettings JournalSettingsOf(const Settings& settings);

}  // namespace tovra

#endif  // TOVRA_CONFIG_JOURNAL_SETTINGS_H_
