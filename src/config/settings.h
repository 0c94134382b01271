// The program's own settings, read from tovra.cfg.
#ifndef TOVRA_CONFIG_SETTINGS_H_
#define TOVRA_CONFIG_SETTINGS_H_

#include <map>
#include <string>

#include "door/kit_settings.h"
#include "dos/dos.h"

namespace tovra {

/// One field per key of tovra.cfg (config/config_keys.h: each key's kind,
/// width, unset value, what reads it and what it means). A key that no line
/// sets leaves its field empty (or false, or the default time limit): an
/// empty path then fails when it is opened, with the run-time error report
/// of a missing file.
struct Settings {
  std::string tag_ul_dir;       // TAG_UL_DIR
  std::string uldir_dat;        // ULDIR_DAT
  std::string user_lst_path;    // USER_LST_PATH
  std::string caller_log_path;  // CALLER_LOG_PATH
  std::string sysop_log_path;   // SYSOP_LOG_PATH
  std::string hs_ul_dir;        // HS_UL_DIR
  bool kill_bad_ul = false;     // KILL_BAD_UL

  // The upload checks that the sysop turns on; absent, nothing changes.
  bool diz_import = false;    // DIZ_IMPORT
  bool dupe_check = false;    // DUPE_CHECK
  bool dupe_content = false;  // DUPE_CONTENT
  std::string ul_test;        // UL_TEST
  int ul_test_secs = 60;      // UL_TEST_SECS
  std::string bad_ul_dir;     // BAD_UL_DIR
  /// DIZ_READER_<EXT>: the sysop's reader of FILE_ID.DIZ for files of the
  /// extension EXT (as written after the key's "DIZ_READER_", letters
  /// folded), for archives whose bytes tovra-diz reads no format of.
  std::map<std::string, std::string> diz_readers;

  /// A line read held an LF: the file has lines ended by LF alone, which
  /// the door reads as characters of one line.
  bool lf_line_ends = false;

  /// The DOS path of the reader named for a file of this name, by its
  /// extension (letters folded); empty when none is.
  std::string DizReaderFor(std::string_view file_name) const;

  /// The upload directory data file: TAG_UL_DIR immediately followed by
  /// ULDIR_DAT, as the BBS joins them (dos/dos_path.h's AfterPrefix).
  std::string UploadsPath() const;
};

/// Applies one line of tovra.cfg (as read, at most 50 characters).
void ApplySettingsLine(std::string_view line, Settings& settings, KitSettings& kit);

/// Reads tovra.cfg from the current directory into `settings` and the three
/// door kit settings it may name (COMPORT, LOCKED_BAUD, INACTIVE_TIME).
/// An empty line ends the reading.
void ReadSettings(Dos& dos, Settings& settings, KitSettings& kit);

}  // namespace tovra

#endif  // TOVRA_CONFIG_SETTINGS_H_
