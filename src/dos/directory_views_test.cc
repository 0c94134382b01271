/*
 * Checks DirectoryViews against real directories, with listings() as the witness: its count tells
 * an answer given by the filter from one that needed a listing. Names are made, renamed and looked
 * up in turn, so what inotify reports between two look-ups decides the result.
 */
#include "dos/directory_views.h"

#include <errno.h>
#include <stdio.h>

#include <string>

#include <gtest/gtest.h>

#include "scratch_dir.h"

namespace tovra {
namespace {

TEST(DirectoryViewsTest, ListsAWatchedDirectoryOnceAndSeesEveryNameMadeSince) {
  ScratchDir dir;
  // On a file system that is not trusted each look-up would list, and the count of 1 below could
  // not hold.
  ASSERT_TRUE(NotifiesEveryChange(dir.path())) << "the scratch directory is on no local file system";
  dir.Write("Game.Zip", "g");
  DirectoryViews views;
  std::string found;
  EXPECT_EQ(views.Find(dir.path(), "GAME.ZIP", &found), 0);
  EXPECT_EQ(found, "Game.Zip");
  // These must be turned away by the filter that the first look-up filled. "GAME.ZI" and "AME.ZIP"
  // are the present name less one letter at either end.
  for (const char* absent : {"NEW.ZIP", "OTHER.TXT", "GAME.ZI", "AME.ZIP"}) {
    SCOPED_TRACE(absent);
    EXPECT_EQ(views.Find(dir.path(), absent, &found), ENOENT);
  }
  EXPECT_EQ(views.listings(), 1);

  // Made by someone else between two look-ups: seen at the next one.
  dir.Write("new.zip", "n");
  EXPECT_EQ(views.Find(dir.path(), "NEW.ZIP", &found), 0);
  EXPECT_EQ(found, "new.zip");
  // A rename reaches inotify as a move into the directory, not as a creation, so this covers
  // another kind of event.
  ASSERT_EQ(rename(dir.Host("new.zip").c_str(), dir.Host("moved.ZIP").c_str()), 0);
  EXPECT_EQ(views.Find(dir.path(), "Moved.zip", &found), 0);
  EXPECT_EQ(found, "moved.ZIP");
  // A name gone from the directory is not found, though the filter may
  // still hold it.
  EXPECT_EQ(views.Find(dir.path(), "new.zip", &found), ENOENT);
}

TEST(DirectoryViewsTest, FirstInByteOrderOfSeveral) {
  ScratchDir dir;
  dir.Write("abc", "3");
  dir.Write("AbC", "2");
  dir.Write("ABC", "1");
  // Capitals sort before small letters, so "ABC" comes first, though it was written last.
  for (bool watch : {true, false}) {
    SCOPED_TRACE(watch);
    DirectoryViews views(watch);
    std::string found;
    EXPECT_EQ(views.Find(dir.path(), "aBc", &found), 0);
    EXPECT_EQ(found, "ABC");
  }
}

TEST(DirectoryViewsTest, UnwatchedOrUntrustedDirectoriesAreListedEveryTime) {
  ScratchDir dir;
  DirectoryViews unwatched(false);
  std::string found;
  EXPECT_EQ(unwatched.Find(dir.path(), "A.ZIP", &found), ENOENT);
  dir.Write("a.zip", "a");
  EXPECT_EQ(unwatched.Find(dir.path(), "A.ZIP", &found), 0);
  EXPECT_EQ(unwatched.listings(), 2);

  // /proc tells nothing of its changes.
  EXPECT_FALSE(NotifiesEveryChange("/proc"));
  DirectoryViews views;
  EXPECT_EQ(views.Find("/proc", "SELF", &found), 0);
  EXPECT_EQ(views.Find("/proc", "NO SUCH NAME", &found), ENOENT);
  // The absent name costs a listing too: no filter is kept for /proc.
  EXPECT_EQ(views.listings(), 2);
}

TEST(DirectoryViewsTest, AFilterOutgrownIsMadeAnewAndNothingIsMissed) {
  ScratchDir dir;
  DirectoryViews views;
  std::string found;
  EXPECT_EQ(views.Find(dir.path(), "X", &found), ENOENT);  // an empty directory: a small filter
  for (int i = 0; i < 1500; ++i) dir.Write("f" + std::to_string(i) + ".zip", "");
  for (int i = 0; i < 1500; i += 50) {
    EXPECT_EQ(views.Find(dir.path(), "F" + std::to_string(i) + ".ZIP", &found), 0) << i;
  }
  // Counted only now, so that listings for the 30 names found above are left out.
  int64_t listings = views.listings();
  int absent_listed = 0;
  for (int i = 1500; i < 2500; ++i) {
    ASSERT_EQ(views.Find(dir.path(), "F" + std::to_string(i) + ".ZIP", &found), ENOENT);
  }
  absent_listed = static_cast<int>(views.listings() - listings);
  // Made anew with room for them, the filter says "not there" of almost
  // every absent name without a listing.
  EXPECT_LT(absent_listed, 20);
}

TEST(DirectoryViewsTest, ADirectoryRemovedIsListedAfresh) {
  ScratchDir dir;
  dir.MakeDir("SUB");
  DirectoryViews views;
  std::string found;
  EXPECT_EQ(views.Find(dir.Host("SUB"), "A", &found), ENOENT);
  // An inotify watch follows the directory itself, not its path. The old watch goes with OLD and
  // says nothing of SUB/a, so a filter still kept for this path would wrongly answer ENOENT.
  ASSERT_EQ(rename(dir.Host("SUB").c_str(), dir.Host("OLD").c_str()), 0);
  dir.MakeDir("SUB");
  dir.Write("SUB/a", "a");
  EXPECT_EQ(views.Find(dir.Host("SUB"), "A", &found), 0);
  EXPECT_EQ(found, "a");
}

}  // namespace
}  // namespace tovra
