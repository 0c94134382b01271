/*
 * Compares the texts of the upload checks with their full wording, so that a changed blank or
 * quote mark shows. The first test takes the sysop log lines, some of them after WithOutcome has
 * replaced an outcome or added one. The second takes what the caller reads, and the last one the
 * directory part that TargetDirectory cuts from a path.
 */
#include "main/check_lines.h"

#include <gtest/gtest.h>

#include "main/transfer_steps.h"

namespace tovra {
namespace {

TEST(CheckLinesTest, SysopLogLines) {
  static const struct {
    // The built lines are temporaries, so a case must own its text; the expected ones are
    // literals, for which a pointer will do.
    std::string line;
    const char* want;
  } kCases[] = {
      {DuplicateLine("GAME.ZIP", kErased),
       " - TOVRA refused \"GAME.ZIP\": already on the BBS; erased"},
      {DuplicateLine("a.zip", kSentTwice),
       " - TOVRA refused \"a.zip\": already on the BBS; sent twice"},
      {FailedTestLine("GAME.ZIP", "signal 11 (SEGV)", kMovedToBad),
       " - TOVRA refused \"GAME.ZIP\": upload test, signal 11 (SEGV); moved to BAD_UL_DIR"},
      {FailedTestLine("GAME.ZIP", "file removed", ""),
       " - TOVRA refused \"GAME.ZIP\": upload test, file removed"},
      {WithOutcome(FailedTestLine("GAME.ZIP", "exit code 1", kMovedToBad), kBadNameTaken),
       " - TOVRA refused \"GAME.ZIP\": upload test, exit code 1; left in HS_UL_DIR, its name is "
       "taken in BAD_UL_DIR"},
      {WithOutcome(FailedTestLine("GAME.ZIP", "timed out", ""), kLeftInPlace),
       " - TOVRA refused \"GAME.ZIP\": upload test, timed out; left in HS_UL_DIR"},
      {DizLine("GAME.ZIP"), " - TOVRA described \"GAME.ZIP\" from its FILE_ID.DIZ"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.line, c.want);
}

TEST(CheckLinesTest, CallersLines) {
  EXPECT_EQ(DuplicateNotice("GAME.ZIP"), "GAME.ZIP is already on the BBS and was not added.");
  EXPECT_EQ(TestingNotice("GAME.ZIP"), "Testing GAME.ZIP...");
  EXPECT_EQ(FailedTestNotice("GAME.ZIP"),
            "GAME.ZIP did not pass the upload test and was not added.");
  EXPECT_EQ(DizNotice("GAME.ZIP"), "The description of GAME.ZIP is taken from its FILE_ID.DIZ.");
}

TEST(CheckLinesTest, TargetDirectories) {
  // A backslash, a slash or a drive's colon ends the directory part and stays in it.
  // "C:BADGAME.ZIP" has only the colon, which gives "C:", and a bare name gives an empty text.
  static const struct {
    const char* target;
    const char* dir;
  } kCases[] = {
      {"C:\\BAD\\GAME.ZIP", "C:\\BAD\\"},
      {"C:/BAD/GAME.ZIP", "C:/BAD/"},
      {"C:BADGAME.ZIP", "C:"},
      {"BAD\\GAME.ZIP", "BAD\\"},
      {"GAME.ZIP", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(TargetDirectory(c.target), c.dir) << c.target;
}

}  // namespace
}  // namespace tovra
