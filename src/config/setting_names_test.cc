/*
 * Gives SettingOfPath settings with known paths and checks which key it names for a DOS path. File
 * settings are tried before directories, so a path inside TAG_UL_DIR can still be told as
 * ULDIR_DAT.
 */
#include "config/setting_names.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

TEST(SettingOfPathTest, NamesTheSettingAPathComesFrom) {
  Settings s;
  s.tag_ul_dir = "C:\\UL\\";
  s.uldir_dat = "ULDIR.DAT";
  s.user_lst_path = "C:\\BBS\\USERS.LST";
  s.caller_log_path = "C:\\BBS\\CALLER.LOG";
  // The one file setting left empty, so the empty path can equal no other.
  s.sysop_log_path = "";
  s.hs_ul_dir = "C:\\HSUP\\";
  s.bad_ul_dir = "C:\\BAD\\";
  // Programs count as file settings too, both this one and the reader below, whose name is built
  // from its extension.
  s.ul_test = "C:\\BBS\\TEST.SH";
  s.diz_readers["ZOO"] = "C:\\BBS\\ZOO.SH";
  static const struct {
    const char* path;
    const char* setting;
  } kCases[] = {
      {"C:\\BBS\\USERS.LST", "USER_LST_PATH"},
      {"c:/bbs/users.lst", "USER_LST_PATH"},  // letters folded, either separator
      {"C:\\BBS\\CALLER.LOG", "CALLER_LOG_PATH"},
      {"C:\\UL\\ULDIR.DAT", "ULDIR_DAT"},
      {"C:\\BBS\\TEST.SH", "UL_TEST"},
      {"C:\\BBS\\ZOO.SH", "DIZ_READER_ZOO"},
      {"C:\\UL\\GAME.ZIP", "TAG_UL_DIR"},
      {"C:\\HSUP\\GAME.ZIP", "HS_UL_DIR"},
      {"C:\\HSUP\\", "HS_UL_DIR"},
      {"C:\\BAD\\GAME.ZIP", "BAD_UL_DIR"},
      {"", "SYSOP_LOG_PATH, not set"},
      {"TOVRA.JNL", ""},
      {"HS.LOG", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(SettingOfPath(s, c.path), c.setting);
  }
  s.lf_line_ends = true;
  EXPECT_EQ(SettingOfPath(s, ""), "SYSOP_LOG_PATH, not set: tovra.cfg has lines ended by LF alone");
}

TEST(SettingOfPathTest, OfTwoDirectoriesTheDeepest) {
  for (bool hs_inside : {true, false}) {
    Settings s;
    s.tag_ul_dir = hs_inside ? "C:\\UP\\" : "C:\\UP\\TAG\\";
    s.hs_ul_dir = hs_inside ? "C:\\UP\\HS\\" : "C:\\UP\\";
    const char* inner = hs_inside ? "HS_UL_DIR" : "TAG_UL_DIR";
    const char* outer = hs_inside ? "TAG_UL_DIR" : "HS_UL_DIR";
    EXPECT_EQ(SettingOfPath(s, hs_inside ? "C:\\UP\\HS\\GAME.ZIP" : "C:\\UP\\TAG\\GAME.ZIP"),
              inner);
    EXPECT_EQ(SettingOfPath(s, "C:\\UP\\GAME.ZIP"), outer);
  }
}

}  // namespace
}  // namespace tovra
