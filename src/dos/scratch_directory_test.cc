/*
 * Follows one ScratchDirectory from creation to destruction, checking permissions, contents and
 * removal.
 */
#include "dos/scratch_directory.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace tovra {
namespace {

TEST(ScratchDirectoryTest, AFileOfItsOwnGoneWithIt) {
  std::string dir;
  std::string file;
  {
    // Lives only to the end of this inner block, so the check after it sees what the destructor
    // left.
    ScratchDirectory scratch;
    dir = scratch.host_path();
    struct stat st;
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask drops the file type bits, which st_mode holds beside the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    file = scratch.WriteFile("TOVRACHK.TXT", "harmless\r\n");
    EXPECT_EQ(file, dir + "/TOVRACHK.TXT");
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "harmless\r\n");
    // Never over a file that is there.
    EXPECT_THROW(scratch.WriteFile("TOVRACHK.TXT", "again"), Stop);
  }
  EXPECT_FALSE(std::filesystem::exists(dir));
}

}  // namespace
}  // namespace tovra
