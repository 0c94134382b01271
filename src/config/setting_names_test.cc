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
  s.sysop_log_path = "";
  s.hs_ul_dir = "C:\\HSUP\\";
  s.bad_ul_dir = "C:\\BAD\\";
  s.ul_test = "C:\\BBS\\TEST.SH";
  static const struct {
    const char* path;
    const char* setting;
  } kCases[] = {
      {"C:\\BBS\\USERS.LST", "USER_LST_PATH"},
      {"c:/bbs/users.lst", "USER_LST_PATH"},  // letters folded, either separator
      {"C:\\BBS\\CALLER.LOG", "CALLER_LOG_PATH"},
      {"C:\\UL\\ULDIR.DAT", "ULDIR_DAT"},
      {"C:\\BBS\\TEST.SH", "UL_TEST"},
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

}  // namespace
}  // namespace tovra
