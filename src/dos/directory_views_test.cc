#include "dos/directory_views.h"

#include <errno.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>

#include <atomic>
#include <string>

#include <gtest/gtest.h>

#include "scratch_dir.h"

namespace tovra {
namespace {

int64_t ChangeTimeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return int64_t{st.st_ctim.tv_sec} * 1'000'000'000 + st.st_ctim.tv_nsec;
}

// Waits until a change made now to the directory at `path` would move its
// change time: until the coarse clock, which the kernel stamps changes
// with, has passed it. (Another program that made its change within the
// same tick as one of the run's own would not be seen: that is the one
// case the views cannot tell, docs/directory-views.md.)
void WaitPastItsTick(const std::string& path) {
  const int64_t changed = ChangeTimeOf(path);
  while (DirectoryViews::CoarseNow() <= changed) {
    struct timespec pause = {0, 200'000};
    nanosleep(&pause, nullptr);
  }
}

// A file made through the views, as the program makes its own.
int MakeThrough(DirectoryViews& views, const ScratchDir& dir, const std::string& name,
                bool after_others = false) {
  return views.Change(dir.path(), name, after_others, [&] {
    FILE* f = fopen(dir.Host(name).c_str(), "w");
    if (f == nullptr) return errno;
    fclose(f);
    return 0;
  });
}

TEST(DirectoryViewsTest, ListsAnUnchangedDirectoryOnceAndSeesEveryNameMadeSince) {
  ScratchDir dir;
  dir.Write("Game.Zip", "g");
  WaitPastItsTick(dir.path());
  DirectoryViews views;
  std::string found;
  EXPECT_EQ(views.Find(dir.path(), "GAME.ZIP", &found), 0);
  EXPECT_EQ(found, "Game.Zip");
  for (const char* absent : {"NEW.ZIP", "OTHER.TXT", "GAME.ZI", "AME.ZIP"}) {
    SCOPED_TRACE(absent);
    EXPECT_EQ(views.Find(dir.path(), absent, &found), ENOENT);
  }
  EXPECT_EQ(views.listings(), 1);

  // Made by another program between two look-ups: its change time moved,
  // so the directory is listed again.
  dir.Write("new.zip", "n");
  EXPECT_EQ(views.Find(dir.path(), "NEW.ZIP", &found), 0);
  EXPECT_EQ(found, "new.zip");
  WaitPastItsTick(dir.path());
  ASSERT_EQ(rename(dir.Host("new.zip").c_str(), dir.Host("moved.ZIP").c_str()), 0);
  EXPECT_EQ(views.Find(dir.path(), "Moved.zip", &found), 0);
  EXPECT_EQ(found, "moved.ZIP");
  EXPECT_EQ(views.Find(dir.path(), "new.zip", &found), ENOENT);
}

TEST(DirectoryViewsTest, TheRunsOwnChangesCostNoListingAndAnotherProgramsAfterThemAreSeen) {
  ScratchDir dir;
  WaitPastItsTick(dir.path());
  DirectoryViews views;
  std::string found;
  EXPECT_EQ(views.Find(dir.path(), "F0.ZIP", &found), ENOENT);
  for (int i = 0; i < 50; ++i) {
    const std::string name = "f" + std::to_string(i) + ".zip";
    ASSERT_EQ(views.Find(dir.path(), name, &found), ENOENT) << name;
    ASSERT_EQ(MakeThrough(views, dir, name), 0);
  }
  EXPECT_EQ(views.listings(), 1);
  // A name the run made is found (in a listing, for its spelling).
  EXPECT_EQ(views.Find(dir.path(), "F7.ZIP", &found), 0);
  EXPECT_EQ(found, "f7.zip");
  const int64_t listed = views.listings();
  EXPECT_EQ(views.Find(dir.path(), "F50.ZIP", &found), ENOENT);
  EXPECT_EQ(views.listings(), listed);

  // Another program's name, made after the run's own last change.
  ASSERT_EQ(MakeThrough(views, dir, "mine.zip"), 0);
  WaitPastItsTick(dir.path());
  dir.Write("THEIRS.ZIP", "t");
  EXPECT_EQ(views.Find(dir.path(), "theirs.zip", &found), 0);
  EXPECT_EQ(found, "THEIRS.ZIP");
}

TEST(DirectoryViewsTest, AChangeAfterAnotherProgramsLooksAtTheDirectoryAfresh) {
  ScratchDir dir;
  WaitPastItsTick(dir.path());
  DirectoryViews views;
  std::string found;
  EXPECT_EQ(views.Find(dir.path(), "A.ZIP", &found), ENOENT);
  WaitPastItsTick(dir.path());
  dir.Write("b.zip", "b");  // by another program, unseen yet
  ASSERT_EQ(MakeThrough(views, dir, "a.zip"), 0);
  EXPECT_EQ(views.Find(dir.path(), "B.ZIP", &found), 0);
  EXPECT_EQ(found, "b.zip");
  EXPECT_EQ(views.listings(), 2);
}

TEST(DirectoryViewsTest, AMoveWaitsUntilItMovesTheChangeTimeOfAnotherProgramsChange) {
  // Another program's view of the directory, resting on the change time of
  // its own last change, sees the run's change whatever its clock's tick.
  for (int round = 0; round < 5; ++round) {
    ScratchDir dir;
    DirectoryViews views;
    std::string found;
    EXPECT_EQ(views.Find(dir.path(), "A.ZIP", &found), ENOENT);
    dir.Write("theirs.zip", "t");
    const int64_t theirs = ChangeTimeOf(dir.path());
    ASSERT_EQ(MakeThrough(views, dir, "a.zip", true), 0);
    EXPECT_GT(ChangeTimeOf(dir.path()), theirs) << round;
  }
}

TEST(DirectoryViewsTest, AListingWithinTheTickOfTheDirectorysLastChangeIsMadeAgain) {
  ScratchDir dir;
  dir.Write("a.zip", "a");
  // A clock that stands at the directory's change time: another change in
  // that tick would not move it.
  static std::atomic<int64_t> frozen;
  frozen = ChangeTimeOf(dir.path());
  DirectoryViews views(true, [] { return frozen.load(); });
  std::string found;
  EXPECT_EQ(views.Find(dir.path(), "B.ZIP", &found), ENOENT);
  EXPECT_EQ(views.Find(dir.path(), "B.ZIP", &found), ENOENT);
  EXPECT_EQ(views.listings(), 2);
  // Once the tick is past, the listing stands.
  frozen = ChangeTimeOf(dir.path()) + 1;
  EXPECT_EQ(views.Find(dir.path(), "B.ZIP", &found), ENOENT);
  EXPECT_EQ(views.Find(dir.path(), "B.ZIP", &found), ENOENT);
  EXPECT_EQ(views.listings(), 3);
}

TEST(DirectoryViewsTest, FirstInByteOrderOfSeveral) {
  ScratchDir dir;
  dir.Write("abc", "3");
  dir.Write("AbC", "2");
  dir.Write("ABC", "1");
  for (bool keep : {true, false}) {
    SCOPED_TRACE(keep);
    DirectoryViews views(keep);
    std::string found;
    EXPECT_EQ(views.Find(dir.path(), "aBc", &found), 0);
    EXPECT_EQ(found, "ABC");
  }
}

TEST(DirectoryViewsTest, UnkeptOrUnstampedDirectoriesAreListedEveryTime) {
  ScratchDir dir;
  DirectoryViews unkept(false);
  std::string found;
  EXPECT_EQ(unkept.Find(dir.path(), "A.ZIP", &found), ENOENT);
  dir.Write("a.zip", "a");
  EXPECT_EQ(unkept.Find(dir.path(), "A.ZIP", &found), 0);
  EXPECT_EQ(unkept.listings(), 2);

  // /proc's entries come and go without its change time moving.
  EXPECT_FALSE(DirectoryClockOf("/proc").stamps_changes);
  EXPECT_TRUE(DirectoryClockOf(dir.path()).stamps_changes);
  DirectoryViews views;
  EXPECT_EQ(views.Find("/proc", "SELF", &found), 0);
  EXPECT_EQ(views.Find("/proc", "NO SUCH NAME", &found), ENOENT);
  EXPECT_EQ(views.listings(), 2);
}

TEST(DirectoryViewsTest, ADirectoryMadeAnewUnderTheSameNameIsListedAfresh) {
  ScratchDir dir;
  dir.MakeDir("SUB");
  WaitPastItsTick(dir.Host("SUB"));
  DirectoryViews views;
  std::string found;
  EXPECT_EQ(views.Find(dir.Host("SUB"), "A", &found), ENOENT);
  ASSERT_EQ(rename(dir.Host("SUB").c_str(), dir.Host("OLD").c_str()), 0);
  dir.MakeDir("SUB");
  dir.Write("SUB/a", "a");
  EXPECT_EQ(views.Find(dir.Host("SUB"), "A", &found), 0);
  EXPECT_EQ(found, "a");
}

}  // namespace
}  // namespace tovra
