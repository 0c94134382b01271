/*
 * Copies the settings that a crash journal depends on into the journal's own structures, and
 * gathers the upload checks turned on into one byte of bits. Both structures take the data file's
 * path from UploadsPath, so a plan and the settings it is checked against spell it alike.
 */
#include "config/journal_settings.h"

#include "config/config_keys.h"
#include "records/upload_checks.h"

namespace tovra {

JournalSettings JournalSettingsOf(const Settings& settings) {
  JournalSettings s;
  s.uploads_path = settings.UploadsPath();
  s.user_lst_path = settings.user_lst_path;
  s.sysop_log_path = settings.sysop_log_path;
  s.tag_ul_dir = settings.tag_ul_dir;
  s.hs_ul_dir = settings.hs_ul_dir;
  s.bad_ul_dir = settings.bad_ul_dir;
  s.kill_bad_ul = settings.kill_bad_ul;
  s.dupe_content = settings.dupe_content;
  return s;
}

JournalPlan PlanOfSettings(const Settings& settings) {
  JournalPlan plan;
  plan.uploads_path = settings.UploadsPath();
  plan.users_path = settings.user_lst_path;
  plan.sysop_log_path = settings.sysop_log_path;
  plan.tag_ul_dir = settings.tag_ul_dir;
  plan.hs_ul_dir = settings.hs_ul_dir;
  return plan;
}

uint8_t UploadChecksTurnedOn(const Settings& settings) {
  uint8_t bits = 0;
  for (const UploadCheck& check : kUploadChecks) {
    const ConfigKey* key = FindConfigKey(check.key);
    // A check whose key is not in the table leaves its bit clear. No kit setting decides a check,
    // so default ones are passed.
    if (key != nullptr && ConfigKeyIsSet(*key, settings, KitSettings{})) {
      bits = static_cast<uint8_t>(bits | check.bit);
    }
  }
  return bits;
}

}  // namespace tovra
