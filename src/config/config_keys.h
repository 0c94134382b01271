// The keys of tovra.cfg, in one table: each key with its kind of value, how
// much of the value the door keeps, where it keeps it, the value that a
// tovra.cfg without the key stands for, what of the program reads it and
// what it means. The door's reader (config/settings.cc), tovra-inspect
// check, the error line's setting names and the fuzz model all read this
// table; a new key is a row here and its field in Settings.
#ifndef TOVRA_CONFIG_CONFIG_KEYS_H_
#define TOVRA_CONFIG_CONFIG_KEYS_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "config/settings.h"

namespace tovra {

/// How the door reads a line of tovra.cfg: to its 50th character; the key
/// (word 1) cut to 15 characters, the value (word 3, or from word 3 to the
/// end of the line when no fourth word follows) to 36.
inline constexpr size_t kConfigLineWidth = 50;
inline constexpr size_t kConfigKeyWidth = 15;
inline constexpr size_t kConfigValueWidth = 36;

/// What a key's value is: how the door keeps it, and what tovra-inspect
/// check looks at.
enum class KeyKind {
  kPrefixDirectory,  // a DOS directory, written with its final "\" (names are put right after it)
  kDirectory,        // a DOS directory, with or without its final "\"
  kDataFile,         // a file name inside TAG_UL_DIR (TAG_UL_DIR is put right before it)
  kFile,             // the DOS path of a BBS file that the run opens; it must exist
  kProgram,          // the DOS path of a program of the sysop's that the run starts
  kFlag,             // on when the value is exactly "Y"; any other value is off ("N" says so)
  kNumber,           // a whole number within ConfigKey::range
  kComPort,          // a port number, 1 for the first: kept less 1 in 8 bits (0 or no number: 255)
  kByte,             // a whole number kept in 8 bits (300 gives 44, -1 gives 255)
  kBaudText,         // a text kept followed by " BAUD,N,8,1", cut to the key's width
};

/// Where the door keeps a key's value: a field of Settings, or of the door
/// kit's settings.
using KeyTarget = std::variant<std::string Settings::*, bool Settings::*, int Settings::*,
                               std::map<std::string, std::string> Settings::*,
                               uint8_t KitSettings::*, std::string KitSettings::*>;

/// The values of a number key (kNumber, kComPort, kByte) that mean what
/// they say; check reports any other. Of a kNumber key, one below `min` (0
/// when the value is no number) gives the key's unset value and one above
/// `max` gives `max`; the other kinds keep the low 8 bits whatever it is.
struct NumberRange {
  int32_t min = 0;
  int32_t max = 0;
};

struct ConfigKey {
  /// The key word, as the door compares it (exactly, letter case counting);
  /// of a family, what every key of it starts with.
  std::string_view name;
  KeyKind kind = KeyKind::kFile;
  KeyTarget target;
  /// How many characters of the value the door keeps.
  size_t width = kConfigValueWidth;
  /// The value that a tovra.cfg without the key stands for (LOCKED_BAUD
  /// is then empty, without its " BAUD,N,8,1").
  std::string_view unset = "";
  /// What of the program reads the value.
  std::string_view read_by;
  /// What the value means, for the sysop.
  std::string_view meaning;
  /// Without it the door cannot do its work: check says when no line sets it.
  bool needed = false;
  /// A file or directory kind that the door writes, not only reads: a
  /// file it opens for reading and writing, a directory it makes, moves or
  /// erases names in. check says when this user cannot.
  bool writes = false;
  /// A key per file extension: the name followed by the extension (at most
  /// 15 characters in all), kept under the extension in upper case.
  bool family = false;
  NumberRange range = {};
};

/// The keys, in the order a run first uses them (so that the error line
/// names, of several settings that a path is, the one the run opened
/// first). A key word is compared with them in this order; the first equal
/// one, or the first family it begins (and is longer than), applies.
inline constexpr ConfigKey kConfigKeys[] = {
    // Read by the door kit before it opens the caller's line.
    {.name = "COMPORT",
     .kind = KeyKind::kComPort,
     .target = &KitSettings::com_port_index,
     .unset = "1",
     .read_by = "the door kit",
     .meaning = "the caller's serial port, 1 for the first: the line, /dev/ttyS<COMPORT - 1>, "
                "when TOVRA_LINE is unset",
     .range = {1, 256}},
    {.name = "LOCKED_BAUD",
     .kind = KeyKind::kBaudText,
     .target = &KitSettings::locked_baud_text,
     .width = 35,
     .read_by = "the door kit, which keeps it and uses it for nothing",
     .meaning = "the speed that the BBS locked the port at, for information"},
    {.name = "INACTIVE_TIME",
     .kind = KeyKind::kByte,
     .target = &KitSettings::inactivity_limit,
     .unset = "5",
     .read_by = "the door kit",
     .meaning = "the minutes the caller may type nothing at a prompt",
     .range = {1, 255}},
    {.name = "CALLER_LOG_PATH",
     .kind = KeyKind::kFile,
     .target = &Settings::caller_log_path,
     .read_by = "caller identification",
     .meaning = "the BBS caller log: its last line names the caller's record",
     .needed = true},
    {.name = "USER_LST_PATH",
     .kind = KeyKind::kFile,
     .target = &Settings::user_lst_path,
     .read_by = "the upload session, the recovery",
     .meaning = "the BBS user list, whose caller's record is credited",
     .needed = true,
     .writes = true},
    {.name = "TAG_UL_DIR",
     .kind = KeyKind::kPrefixDirectory,
     .target = &Settings::tag_ul_dir,
     .read_by = "the upload session, the transfer log pass, the descriptions, the recovery",
     .meaning = "the BBS upload directory, written with its final \"\\\"; empty: the current "
                "directory",
     .needed = true,
     .writes = true},
    {.name = "ULDIR_DAT",
     .kind = KeyKind::kDataFile,
     .target = &Settings::uldir_dat,
     .width = 12,
     .read_by = "the upload session, the descriptions, the recovery",
     .meaning = "the file name of the upload directory data file, inside TAG_UL_DIR",
     .needed = true,
     .writes = true},
    {.name = "SYSOP_LOG_PATH",
     .kind = KeyKind::kFile,
     .target = &Settings::sysop_log_path,
     .read_by = "the upload session, the recovery",
     .meaning = "the BBS sysop log, which the run's lines are appended to",
     .needed = true,
     .writes = true},
    {.name = "HS_UL_DIR",
     .kind = KeyKind::kDirectory,
     .target = &Settings::hs_ul_dir,
     .read_by = "the transfer log pass, the recovery",
     .meaning = "where HS/Link leaves the files it receives; empty: the current directory",
     .needed = true,
     .writes = true},
    {.name = "KILL_BAD_UL",
     .kind = KeyKind::kFlag,
     .target = &Settings::kill_bad_ul,
     .read_by = "the transfer log pass, the duplicate checks, the upload tester",
     .meaning = "Y: erase the files of failed transfers, duplicates, and files that the "
                "tester finds bad where no BAD_UL_DIR is set"},
    // The upload checks, in the order a received file meets them; each is
    // off without its line.
    {.name = "DUPE_CHECK",
     .kind = KeyKind::kFlag,
     .target = &Settings::dupe_check,
     .read_by = "the duplicate check",
     .meaning = "refuse a received file whose name is already on the BBS"},
    {.name = "DUPE_CONTENT",
     .kind = KeyKind::kFlag,
     .target = &Settings::dupe_content,
     .read_by = "the duplicate check by content",
     .meaning = "refuse a received file whose bytes, or an archive whose files, are already "
                "on the BBS (the index TOVRA.IDX beside the data file: tovra --index)"},
    {.name = "UL_TEST",
     .kind = KeyKind::kProgram,
     .target = &Settings::ul_test,
     .read_by = "the upload tester",
     .meaning = "the sysop's upload tester, run on each received file; empty: none"},
    {.name = "UL_TEST_SECS",
     .kind = KeyKind::kNumber,
     .target = &Settings::ul_test_secs,
     .unset = "60",
     .read_by = "the upload tester",
     .meaning = "the tester's time limit in seconds",
     .range = {1, 300}},
    {.name = "BAD_UL_DIR",
     .kind = KeyKind::kDirectory,
     .target = &Settings::bad_ul_dir,
     .read_by = "the upload tester",
     .meaning = "where a file that the tester did not pass is moved; empty: none",
     .writes = true},
    {.name = "DIZ_IMPORT",
     .kind = KeyKind::kFlag,
     .target = &Settings::diz_import,
     .read_by = "the FILE_ID.DIZ import",
     .meaning = "take an uploaded archive's description from its FILE_ID.DIZ"},
    {.name = "DIZ_READER_",
     .kind = KeyKind::kProgram,
     .target = &Settings::diz_readers,
     .read_by = "the FILE_ID.DIZ import",
     .meaning = "DIZ_READER_<EXT>: the sysop's reader of FILE_ID.DIZ for files of the "
                "extension EXT whose bytes tovra-diz reads no format of",
     .family = true},
};

/// Whether a key of `kind` holds a DOS path or a file name (whose blanks
/// at the end, by the DOS name rule, are no part of it).
bool IsPathKind(KeyKind kind);

/// The key of the table that the key word `key` (cut to 15 characters) is,
/// or the family it belongs to; nothing for none.
const ConfigKey* FindConfigKey(std::string_view key);

/// Keeps `value` (cut to 36 characters) as `entry`, the key of the key word
/// `key`, says: its width kept, converted as its kind says.
void StoreConfigValue(const ConfigKey& entry, std::string_view key, std::string_view value,
                      Settings& settings, KitSettings& kit);

/// The texts that a key of a path or a file name kind holds, each with the
/// key that set it: one for a key, one per extension for a family (none
/// when no line set one). Empty for the other kinds.
std::vector<std::pair<std::string, std::string>> ConfigTexts(const ConfigKey& entry,
                                                             const Settings& settings);

/// The DOS path that a key's text names: a kDataFile's name with TAG_UL_DIR
/// before it, any other text as it is.
std::string ConfigPath(const ConfigKey& entry, const Settings& settings, const std::string& text);

/// Whether `entry` is set: a flag on, a text not empty. (Numbers always
/// have a value: true.)
bool ConfigKeyIsSet(const ConfigKey& entry, const Settings& settings, const KitSettings& kit);

/// The value that the door keeps for `entry`, written out (a flag "Y" or
/// "N", a number in decimal, a family's values as EXT=VALUE, each followed
/// by a line end), to compare two readings.
std::string HeldConfigValue(const ConfigKey& entry, const Settings& settings,
                            const KitSettings& kit);

}  // namespace tovra

#endif  // TOVRA_CONFIG_CONFIG_KEYS_H_
