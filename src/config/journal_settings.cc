#include "config/journal_settings.h"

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
  return s;
}

}  // namespace tovra
