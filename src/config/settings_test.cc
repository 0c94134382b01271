/*
 * Writes the bytes of a tovra.cfg into a scratch directory, reads them with ReadSettings and
 * compares the resulting fields with the expected ones. The tables of cases and the DIZ_READER_
 * test go through SettingsOf, which makes a new directory and new settings at each call, so no
 * case leaves values for the next. Together they pin down line ends, cuts at a width, blanks,
 * flags and the ranges of numbers.
 */
#include "config/settings.h"

#include <gtest/gtest.h>

#include <string>

#include "scratch_dir.h"

namespace tovra {
namespace {

// One tovra.cfg and the fields it must give. Each row is compared in full, so a field that its
// file does not set is expected at its start value.
struct ConfigCase {
  const char* name;
  // Raw bytes of the file, so that a row can choose CR LF, CR or LF and place a Ctrl-Z where it
  // likes.
  std::string bytes;
  // Expected values; nullptr means "as the start value".
  std::string tag_ul_dir;
  std::string uldir_dat;
  std::string caller_log_path;
  bool kill_bad_ul;
  // One less than COMPORT, kept in a byte: 2 gives 1, while 0 and a word that is no number give
  // 255. It is 0 when no line sets it.
  uint8_t com_port_index;
  // Kept in a byte too, and 5 when unset: 300 becomes 300 - 256 = 44, and -1 becomes 255.
  uint8_t inactivity_limit;
  std::string locked_baud_text;
};

// In the row for the value's cut, TAG_UL_DIR and its equals sign take 13 of the line's 50
// characters, which leaves 37, and the value's own limit drops one more. In the row for the line's
// cut, CALLER_LOG_PATH and its equals sign take 18, which leaves 32, so the path ends after seven
// Cs without reaching 36. With LF alone, the third word runs on to the next blank and so holds the
// LF and COMPORT. Blanks after the third word stay in it only when no word follows, so Y and a
// blank is not Y.
const ConfigCase kConfigCases[] = {
    {"crlf lines", "TAG_UL_DIR = C:\\UL\\\r\nULDIR_DAT = ULDIR.DAT\r\nCOMPORT = 2\r\n", "C:\\UL\\",
     "ULDIR.DAT", "", false, 1, 5, ""},
    {"cr alone ends a line", "TAG_UL_DIR = C:\\UL\\\rCOMPORT = 0\r", "C:\\UL\\", "", "", false, 255,
     5, ""},
    {"lf alone is one line", "TAG_UL_DIR = C:\\UL\\\nCOMPORT = 2\n", "C:\\UL\\\nCOMPORT", "", "",
     false, 0, 5, ""},
    {"ctrl-z ends the text",
     "COMPORT = 2\r\n\x1a"
     "TAG_UL_DIR = X\r\n",
     "", "", "", false, 1, 5, ""},
    {"ctrl-z mid-line",
     "TAG_UL_DIR = AB\x1a"
     "CD\r\nCOMPORT = 3\r\n",
     "AB", "", "", false, 0, 5, ""},
    {"empty line ends the reading", "COMPORT = 2\r\n\r\nTAG_UL_DIR = X\r\n", "", "", "", false, 1,
     5, ""},
    {"blank line does not", "COMPORT = 2\r\n   \r\nTAG_UL_DIR = X\r\n", "X", "", "", false, 1, 5,
     ""},
    {"last line without a line end", "COMPORT = 2\r\nTAG_UL_DIR = X", "X", "", "", false, 1, 5, ""},
    {"key cut at 15", "CALLER_LOG_PATHX = C:\\LOG\r\n", "", "", "C:\\LOG", false, 0, 5, ""},
    {"value cut at 36", "TAG_UL_DIR = C:\\0123456789\\0123456789\\0123456789\\0123\r\n",
     "C:\\0123456789\\0123456789\\0123456789\\", "", "", false, 0, 5, ""},
    {"line cut at 50", "CALLER_LOG_PATH = C:\\AAAAAAAAAA\\BBBBBBBBBB\\CCCCCCCCCCCC\r\n", "", "",
     "C:\\AAAAAAAAAA\\BBBBBBBBBB\\CCCCCCC", false, 0, 5, ""},
    {"trailing blanks kept", "TAG_UL_DIR = C:\\UL\\  \r\n", "C:\\UL\\  ", "", "", false, 0, 5, ""},
    {"remark after the value", "TAG_UL_DIR = C:\\UL\\ the uploads\r\n", "C:\\UL\\", "", "", false,
     0, 5, ""},
    {"no equals sign", "TAG_UL_DIR C:\\UL\\\r\n", "", "", "", false, 0, 5, ""},
    {"no blanks around =", "COMPORT=2\r\n", "", "", "", false, 0, 5, ""},
    {"lower-case key", "comport = 2\r\n", "", "", "", false, 0, 5, ""},
    {"kill Y", "KILL_BAD_UL = Y\r\n", "", "", "", true, 0, 5, ""},
    {"kill y", "KILL_BAD_UL = y\r\n", "", "", "", false, 0, 5, ""},
    {"kill YES", "KILL_BAD_UL = YES\r\n", "", "", "", false, 0, 5, ""},
    {"kill Y and a blank", "KILL_BAD_UL = Y \r\n", "", "", "", false, 0, 5, ""},
    {"kill Y and a remark", "KILL_BAD_UL = Y erase them\r\n", "", "", "", true, 0, 5, ""},
    {"comport word", "COMPORT = two\r\n", "", "", "", false, 255, 5, ""},
    {"inactive 300", "INACTIVE_TIME = 300\r\n", "", "", "", false, 0, 44, ""},
    {"inactive -1", "INACTIVE_TIME = -1\r\n", "", "", "", false, 0, 255, ""},
    {"locked baud", "LOCKED_BAUD = 38400\r\n", "", "", "", false, 0, 5, "38400 BAUD,N,8,1"},
    {"key twice, the later wins", "COMPORT = 2\r\nCOMPORT = 4\r\n", "", "", "", false, 3, 5, ""},
    {"uldir cut at 12", "ULDIR_DAT = ABCDEFGH.DATXYZ\r\n", "", "ABCDEFGH.DAT", "", false, 0, 5, ""},
};

// What ReadSettings gives for a tovra.cfg of `bytes`.
Settings SettingsOf(const std::string& bytes, KitSettings& kit) {
  ScratchDir dir;
  dir.Write("tovra.cfg", bytes);
  auto dos = dir.MakeDos();
  Settings settings;
  ReadSettings(*dos, settings, kit);
  return settings;
}

TEST(ReadSettingsTest, ConfigurationFiles) {
  for (const ConfigCase& c : kConfigCases) {
    SCOPED_TRACE(c.name);
    // New for each row, since a key that no line sets leaves its field as it was.
    KitSettings kit;
    Settings settings = SettingsOf(c.bytes, kit);
    EXPECT_EQ(settings.tag_ul_dir, c.tag_ul_dir);
    EXPECT_EQ(settings.uldir_dat, c.uldir_dat);
    EXPECT_EQ(settings.caller_log_path, c.caller_log_path);
    EXPECT_EQ(settings.kill_bad_ul, c.kill_bad_ul);
    EXPECT_EQ(kit.com_port_index, c.com_port_index);
    EXPECT_EQ(kit.inactivity_limit, c.inactivity_limit);
    EXPECT_EQ(kit.locked_baud_text, c.locked_baud_text);
  }
}

// All five fields are compared in each row, so a value stored under a neighbouring key shows up.
// UL_TEST is also the start of UL_TEST_SECS, which is why the two are tried in both orders.
TEST(ReadSettingsTest, UploadCheckKeys) {
  static const struct {
    const char* name;
    std::string bytes;
    bool diz_import;
    bool dupe_check;
    std::string ul_test;
    // From 1 to 300, and 60 when unset. Both 301 and 65601 give 300, where a wrap at 16 bits would
    // turn 65601 into 65. Zero, negative numbers and words keep 60, and $1E is read as hexadecimal
    // 30.
    int ul_test_secs;
    std::string bad_ul_dir;
  } kCases[] = {
      {"absent", "KILL_BAD_UL = Y\r\n", false, false, "", 60, ""},
      {"all set",
       "DIZ_IMPORT = Y\r\nDUPE_CHECK = Y\r\nUL_TEST = C:\\BIN\\ULTEST\r\n"
       "UL_TEST_SECS = 120\r\nBAD_UL_DIR = C:\\BAD\\\r\n",
       true, true, "C:\\BIN\\ULTEST", 120, "C:\\BAD\\"},
      {"Y and a remark", "DIZ_IMPORT = Y please\r\nDUPE_CHECK = Y too\r\n", true, true, "", 60, ""},
      {"only Y turns them on", "DIZ_IMPORT = y\r\nDUPE_CHECK = YES\r\n", false, false, "", 60, ""},
      {"Y and a trailing blank", "DIZ_IMPORT = Y \r\n", false, false, "", 60, ""},
      {"the later line wins", "DUPE_CHECK = Y\r\nDUPE_CHECK = N\r\n", false, false, "", 60, ""},
      {"UL_TEST is not UL_TEST_SECS", "UL_TEST_SECS = 30\r\nUL_TEST = C:\\T\r\n", false, false,
       "C:\\T", 30, ""},
      {"UL_TEST_SECS is not UL_TEST", "UL_TEST = C:\\T\r\nUL_TEST_SECS = 30\r\n", false, false,
       "C:\\T", 30, ""},
      {"a longer key word matches neither", "UL_TESTS = C:\\T\r\nUL_TEST_SECONDS = 5\r\n", false,
       false, "", 60, ""},
      {"paths as written, cut at 36",
       "UL_TEST = c:/bin/scan.sh\r\nBAD_UL_DIR = C:\\0123456789\\0123456789\\0123456789AB\r\n",
       false, false, "c:/bin/scan.sh", 60, "C:\\0123456789\\0123456789\\0123456789A"},
      {"secs at most 300", "UL_TEST_SECS = 301\r\n", false, false, "", 300, ""},
      {"secs 300", "UL_TEST_SECS = 300\r\n", false, false, "", 300, ""},
      {"secs 1", "UL_TEST_SECS = 1\r\n", false, false, "", 1, ""},
      {"secs past 16 bits", "UL_TEST_SECS = 65601\r\n", false, false, "", 300, ""},
      {"secs 0 keeps the default", "UL_TEST_SECS = 0\r\n", false, false, "", 60, ""},
      {"secs negative keeps the default", "UL_TEST_SECS = -5\r\n", false, false, "", 60, ""},
      {"secs not a number keeps the default", "UL_TEST_SECS = soon\r\n", false, false, "", 60, ""},
      {"secs hexadecimal", "UL_TEST_SECS = $1E\r\n", false, false, "", 30, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    KitSettings kit;
    Settings settings = SettingsOf(c.bytes, kit);
    EXPECT_EQ(settings.diz_import, c.diz_import);
    EXPECT_EQ(settings.dupe_check, c.dupe_check);
    EXPECT_EQ(settings.ul_test, c.ul_test);
    EXPECT_EQ(settings.ul_test_secs, c.ul_test_secs);
    EXPECT_EQ(settings.bad_ul_dir, c.bad_ul_dir);
  }
}

TEST(ReadSettingsTest, DizReaders) {
  KitSettings kit;
  Settings settings = SettingsOf(
      "DIZ_READER_ZOO = C:\\BIN\\ZOOREAD.SH\r\nDIZ_READER_arj = C:\\BIN\\ARJ.SH\r\n"
      "DIZ_READER_ = C:\\NONE.SH\r\nDIZ_READER_LONGER = C:\\CUT.SH\r\n"
      "DIZ_READER_ZOO = C:\\BIN\\LATER.SH\r\n",
      kit);
  EXPECT_EQ(settings.DizReaderFor("GAME.ZOO"), "C:\\BIN\\LATER.SH");  // the later line wins
  EXPECT_EQ(settings.DizReaderFor("game.zoo"), "C:\\BIN\\LATER.SH");
  // The key was written with arj in small letters, so the extension is folded when it is stored as
  // well as when it is looked up.
  EXPECT_EQ(settings.DizReaderFor("GAME.ARJ"), "C:\\BIN\\ARJ.SH");
  // A name without a dot has no extension to look up. GAME. has an empty one, which finds nothing
  // because DIZ_READER_ alone is no key.
  EXPECT_EQ(settings.DizReaderFor("GAME"), "");
  EXPECT_EQ(settings.DizReaderFor("GAME."), "");
  EXPECT_EQ(settings.DizReaderFor("GAME.ZIP"), "");
  // The key is cut at 15 characters: DIZ_READER_LONG.
  EXPECT_EQ(settings.DizReaderFor("A.LONG"), "C:\\CUT.SH");
  // ZOO, ARJ and LONG: the second ZOO line replaced the first.
  EXPECT_EQ(settings.diz_readers.size(), 3u);
}

// The file is written in capitals while ReadSettings asks for tovra.cfg, so it is found only if
// letter case is ignored.
TEST(ReadSettingsTest, LowerCaseNameFoundAndEveryPathKey) {
  ScratchDir dir;
  dir.Write("TOVRA.CFG",
            "USER_LST_PATH = C:\\U.LST\r\nSYSOP_LOG_PATH = C:\\S.LOG\r\nHS_UL_DIR = C:\\HS\\\r\n");
  auto dos = dir.MakeDos();
  Settings settings;
  KitSettings kit;
  ReadSettings(*dos, settings, kit);
  EXPECT_EQ(settings.user_lst_path, "C:\\U.LST");
  EXPECT_EQ(settings.sysop_log_path, "C:\\S.LOG");
  EXPECT_EQ(settings.hs_ul_dir, "C:\\HS\\");
}

}  // namespace
}  // namespace tovra
