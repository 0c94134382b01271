/*
 * Compares the built log lines and caller notices with their full text, and reads tester lines
 * back into reason and output. The wanted texts are written out in full, so a change of wording,
 * quotes or separators shows up here. The lines to be read back come from FailedTestLine itself,
 * which keeps the writer and the reader in step.
 */
#include "records/upload_lines.h"

#include <gtest/gtest.h>

#include <string>

namespace tovra {
namespace {

// Two cases are less plain than the rest. For A.ZIP the second line begins with 28 characters, ten
// of the output follow with their control characters as "?", and 41 of the 99 x's fill it up to
// 79. In the WithOutcome case the tester's output is "bad; crc": its "; " must survive while the
// outcome on the first line is replaced.
TEST(UploadLinesTest, SysopLogLines) {
  static const struct {
    std::string line;
    std::string want;
  } kCases[] = {
      {DuplicateLine("GAME.ZIP", kErased),
       " - TOVRA refused \"GAME.ZIP\": already on the BBS; erased"},
      {DuplicateLine("a.zip", kSentTwice),
       " - TOVRA refused \"a.zip\": already on the BBS; sent twice"},
      {FailedTestLine("GAME.ZIP", false, "signal 11 (SEGV)", "", kMovedToBad),
       " - TOVRA refused \"GAME.ZIP\": could not be tested, signal 11 (SEGV); moved to "
       "BAD_UL_DIR"},
      {FailedTestLine("GAME.ZIP", false, "file removed", "", ""),
       " - TOVRA refused \"GAME.ZIP\": could not be tested, file removed"},
      {FailedTestLine("GAME.ZIP", true, "exit code 1", "Eicar FOUND", kErased),
       " - TOVRA refused \"GAME.ZIP\": upload test, exit code 1; erased\r\n"
       " - TOVRA tester on \"GAME.ZIP\": Eicar FOUND"},
      // The output's control characters as "?"; cut so that its line holds
      // 79 characters.
      {FailedTestLine("A.ZIP", false, "exit code 2", "\x1b[2Jno db\x07" + std::string(99, 'x'),
                      kLeftInPlace),
       " - TOVRA refused \"A.ZIP\": could not be tested, exit code 2; left in HS_UL_DIR\r\n"
       " - TOVRA tester on \"A.ZIP\": ?[2Jno db?" +
           std::string(41, 'x')},
      {WithOutcome(FailedTestLine("GAME.ZIP", true, "exit code 1", "bad; crc", kMovedToBad),
                   kBadNameTaken),
       " - TOVRA refused \"GAME.ZIP\": upload test, exit code 1; left in HS_UL_DIR, its name is "
       "taken in BAD_UL_DIR\r\n - TOVRA tester on \"GAME.ZIP\": bad; crc"},
      {DizLine("GAME.ZIP"), " - TOVRA described \"GAME.ZIP\" from its FILE_ID.DIZ"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.line, c.want);
}

// The first case has a "; " in the output, which must not be taken for the start of an outcome.
// The third has no outcome, so nothing may be cut from its reason. The last is no such line at all
// and must give two empty texts.
TEST(UploadLinesTest, AFailedTestLineReadBack) {
  static const struct {
    std::string line;
    std::string why;
    std::string output;
  } kCases[] = {
      {FailedTestLine("GAME.ZIP", false, "exit code 2", "no db; at all", kMovedToBad),
       "could not be tested, exit code 2", "no db; at all"},
      {FailedTestLine("GAME.ZIP", true, "exit code 1", "", kMovedToBad), "upload test, exit code 1",
       ""},
      {FailedTestLine("A.ZIP", false, "file removed", "", ""), "could not be tested, file removed",
       ""},
      {"no line of the tester's", "", ""},
  };
  for (const auto& c : kCases) {
    // The cases share the same two checks, so the trace is what tells which line failed.
    SCOPED_TRACE(c.line);
    FailedTestSaid said = ReadFailedTestLine(c.line);
    EXPECT_EQ(said.why, c.why);
    EXPECT_EQ(said.output, c.output);
  }
  // The reason is given as ReadFailedTestLine returns it for the first case above, without its
  // outcome.
  EXPECT_EQ(AdmittedLine("GAME.ZIP", "could not be tested, exit code 2"),
            " - TOVRA admitted \"GAME.ZIP\" from BAD_UL_DIR (held: could not be tested, exit code "
            "2)");
}

// Notices for the caller carry the bare name, without the quotes of the log lines.
TEST(UploadLinesTest, CallersLines) {
  EXPECT_EQ(DuplicateNotice("GAME.ZIP"), "GAME.ZIP is already on the BBS and was not added.");
  EXPECT_EQ(TestingNotice("GAME.ZIP"), "Testing GAME.ZIP...");
  EXPECT_EQ(FailedTestNotice("GAME.ZIP", true),
            "GAME.ZIP did not pass the upload test and was not added.");
  EXPECT_EQ(FailedTestNotice("GAME.ZIP", false), "GAME.ZIP could not be tested and was not added.");
  EXPECT_EQ(DizNotice("GAME.ZIP"), "The description of GAME.ZIP is taken from its FILE_ID.DIZ.");
}

}  // namespace
}  // namespace tovra
