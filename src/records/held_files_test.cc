#include "records/held_files.h"

#include <gtest/gtest.h>

#include <string>

#include "scratch_dir.h"

namespace tovra {
namespace {

HeldFile Held(std::string name, uint64_t inode) {
  HeldFile f;
  f.name = std::move(name);
  f.id = {1, inode};
  f.bytes = 5120;
  f.modified_ns = 794412300'000000000;
  f.caller = 1;
  f.caller_name = "John Smith";
  f.size_blocks = 40;
  f.kbytes = 5;
  f.day = 3715;
  f.reason = "could not be tested, exit code 2";
  f.output = "LibClamAV Error: no signatures";
  return f;
}

// The list, in the state directory that a run makes first.
constexpr char kList[] = ".tovra/TOVRA.HLD";

class HeldFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_.MakeDir(".tovra"); }
  ScratchDir dir_;
  std::unique_ptr<Dos> dos_ = dir_.MakeDos();
};

TEST_F(HeldFilesTest, HeldThenReleasedEachOnce) {
  EXPECT_TRUE(HeldFiles::Read(*dos_).empty());
  HeldFiles::Release(*dos_, Held("GAME.ZIP", 7));  // never held: nothing made
  EXPECT_FALSE(dir_.Exists(kList));
  HeldFiles::Hold(*dos_, Held("GAME.ZIP", 7));
  HeldFiles::Hold(*dos_, Held("game.zip", 7));  // the same file again: nothing more
  HeldFiles::Hold(*dos_, Held("OTHER.ZIP", 8));
  const size_t two = dir_.Read(kList).size();
  std::vector<HeldEntry> entries = HeldFiles::Read(*dos_);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].file.caller_name, "John Smith");
  EXPECT_EQ(entries[0].file.output, "LibClamAV Error: no signatures");
  EXPECT_EQ(entries[0].file.modified_ns, 794412300'000000000);
  ASSERT_NE(HeldFiles::FindHeld(entries, "Game.Zip"), nullptr);
  EXPECT_EQ(HeldFiles::FindHeld(entries, "Game.Zip")->file.id.inode, 7u);

  // A release keeps what the list holds of the file.
  HeldFile asked;
  asked.name = "GAME.ZIP";
  asked.id = {1, 7};
  HeldFiles::Release(*dos_, asked);
  HeldFiles::Release(*dos_, asked);
  entries = HeldFiles::Read(*dos_);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_TRUE(entries[0].released);
  EXPECT_EQ(entries[0].file.reason, "could not be tested, exit code 2");
  EXPECT_EQ(HeldFiles::FindHeld(entries, "GAME.ZIP"), nullptr);
  EXPECT_NE(HeldFiles::FindFile(entries, "game.zip", {1, 7}), nullptr);
  EXPECT_EQ(HeldFiles::FindFile(entries, "game.zip", {1, 9}), nullptr);
  EXPECT_GT(dir_.Read(kList).size(), two);

  // Held again later (another file of that name): held, the newer one.
  HeldFiles::Hold(*dos_, Held("GAME.ZIP", 9));
  entries = HeldFiles::Read(*dos_);
  ASSERT_NE(HeldFiles::FindHeld(entries, "GAME.ZIP"), nullptr);
  EXPECT_EQ(HeldFiles::FindHeld(entries, "GAME.ZIP")->file.id.inode, 9u);
}

TEST_F(HeldFilesTest, ATornEntryIsNoneAndTheNextTakesItsPlace) {
  HeldFiles::Hold(*dos_, Held("GAME.ZIP", 7));
  const std::string whole = dir_.Read(kList);
  dir_.Write(kList, whole + whole.substr(10, 30));  // a second entry cut short
  ASSERT_EQ(HeldFiles::Read(*dos_).size(), 1u);
  HeldFiles::Hold(*dos_, Held("OTHER.ZIP", 8));
  EXPECT_EQ(HeldFiles::Read(*dos_).size(), 2u);
  EXPECT_EQ(dir_.Read(kList).substr(0, whole.size()), whole);
  // A list torn in its header, or of no such format, holds nothing; the
  // next entry begins it anew.
  dir_.Write(kList, "TOVRA");
  EXPECT_TRUE(HeldFiles::Read(*dos_).empty());
  HeldFiles::Hold(*dos_, Held("GAME.ZIP", 7));
  EXPECT_EQ(dir_.Read(kList), whole);
}

TEST_F(HeldFilesTest, TheHeldFileIsTheSameFileUnchanged) {
  const HeldFile f = Held("GAME.ZIP", 7);
  EXPECT_TRUE(HeldFiles::IsHeldFile(f, {1, 7}, 5120, 794412300'000000000));
  EXPECT_FALSE(HeldFiles::IsHeldFile(f, {1, 8}, 5120, 794412300'000000000));
  EXPECT_FALSE(HeldFiles::IsHeldFile(f, {1, 7}, 5121, 794412300'000000000));
  EXPECT_FALSE(HeldFiles::IsHeldFile(f, {1, 7}, 5120, 794412300'000000001));
}

}  // namespace
}  // namespace tovra
