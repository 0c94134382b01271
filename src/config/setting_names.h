// Which setting of tovra.cfg a DOS path comes from, for the sysop's line
// that tells a run-time error stop.
#ifndef TOVRA_CONFIG_SETTING_NAMES_H_
#define TOVRA_CONFIG_SETTING_NAMES_H_

#include <string>
#include <string_view>

#include "config/settings.h"

namespace tovra {

/// The setting that `dos_path` is or lies in, letters folded and either
/// separator: a file setting it equals (a file, the data file as
/// TAG_UL_DIR and ULDIR_DAT joined, a program; of several, the one the
/// door opens first), else the directory setting it equals or lies in (of
/// several, the deepest); empty for none. An unset setting that the path
/// equals (the empty path) is told as "NAME, not set", with why when
/// tovra.cfg has lines ended by LF alone.
std::string SettingOfPath(const Settings& settings, std::string_view dos_path);

/// Makes every later run-time error stop name the setting of its path.
void NameSettingsInStops(const Settings& settings);

}  // namespace tovra

#endif  // TOVRA_CONFIG_SETTING_NAMES_H_
