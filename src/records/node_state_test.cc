#include "records/node_state.h"

#include <gtest/gtest.h>

#include <memory>

#include "bbs_tree.h"
#include "scratch_dir.h"

namespace tovra {
namespace {

// Whether a caller's file can lie in the node directory (C:\DOOR, the
// current one): it is HS_UL_DIR, or the directory that TAG_UL_DIR or
// BAD_UL_DIR puts files in, in any form that names it.
TEST(NodeStateTest, CallersFilesReachTheNodeDirectoryThroughEachSetting) {
  const struct {
    const char* name;
    const char* hs_ul_dir;
    const char* tag_ul_dir;
    const char* bad_ul_dir;
    bool reach;
    const char* state_is;  // the setting that is the state directory, if any
  } kCases[] = {
      {"apart", "C:\\HSUP\\", "C:\\UL\\", "C:\\BAD\\", false, ""},
      {"HS_UL_DIR the node directory", "C:\\DOOR\\", "C:\\UL\\", "", true, ""},
      {"HS_UL_DIR empty", "", "C:\\UL\\", "", true, ""},
      {"HS_UL_DIR relative, in lower case", "..\\door", "C:\\UL\\", "", true, ""},
      {"TAG_UL_DIR the node directory", "C:\\HSUP\\", "C:\\DOOR\\", "", true, ""},
      {"TAG_UL_DIR joined as text", "C:\\HSUP\\", "C:\\DOOR\\UP", "", true, ""},
      {"TAG_UL_DIR empty", "C:\\HSUP\\", "", "", true, ""},
      {"BAD_UL_DIR the node directory", "C:\\HSUP\\", "C:\\UL\\", "C:\\DOOR", true, ""},
      {"a directory that is not there", "C:\\NONE\\", "C:\\UL\\", "", false, ""},
      {"HS_UL_DIR the state directory", "C:\\DOOR\\.tovra\\", "C:\\UL\\", "", false, "HS_UL_DIR"},
      {"BAD_UL_DIR the state directory", "C:\\HSUP\\", "C:\\UL\\", ".tovra", false, "BAD_UL_DIR"},
  };
  ScratchDir dir;
  for (const char* d : {"DOOR/.tovra", "HSUP", "UL", "BAD"}) dir.MakeDir(d);
  std::unique_ptr<Dos> dos = MakePosixDos(BbsDosOptions(dir.path()));
  const FileId state = *dos->DirectoryId(kNodeStateDirectory);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    JournalSettings settings;
    settings.hs_ul_dir = c.hs_ul_dir;
    settings.tag_ul_dir = c.tag_ul_dir;
    settings.bad_ul_dir = c.bad_ul_dir;
    const CallersDirectories callers(*dos, settings);
    EXPECT_EQ(callers.ReachNodeDirectory(*dos), c.reach);
    EXPECT_EQ(callers.At(state), c.state_is);
  }
}

TEST(NodeStateTest, TheStatePaths) { EXPECT_EQ(NodeStatePath("TOVRA.J07"), ".tovra\\TOVRA.J07"); }

}  // namespace
}  // namespace tovra
