/*
 * Checks the search for the #number on single lines, then the whole way through a caller log in a
 * scratch directory. The cases keep three results apart: a number, a 0 read from a word such as
 * #abc, and no fitting word at all, which stops the run.
 */
#include "upload/caller_identification.h"

#include <gtest/gtest.h>

#include "scratch_dir.h"

namespace tovra {
namespace {

struct LineCase {
  const char* line;
  std::optional<int16_t> number;
};

const LineCase kLines[] = {
    {"03/05/95 14:00 1 #123", 123},
    {"03/05/95 14:00 1 John Smith #123 Lyon", 123},
    {"03/05/95 #2 1 John #5", 5},  // words 1 to 3 are skipped
    {"a b c #0012", 12},
    {"a b c #40000", -25536},
    {"a b c #", 0},
    {"a b c #abc", 0},
    {"a b c #12,", 0},
    {"a b c #12  ", 0},  // the last word runs on with its trailing blanks
    {"a b c d e", std::nullopt},
    {"a b #1", std::nullopt},
    {"", std::nullopt},
};

TEST(CallerIdentificationTest, LastLines) {
  for (const LineCase& c : kLines) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(RecordNumberInLine(c.line), c.number);
  }
}

// In the third log 35 digits and " y z " fill columns 1 to 40, "#" is column 41, and the cut at 45
// leaves 1234 of 12345.
TEST(CallerIdentificationTest, OnlyTheLastLineCountsAndIsCutAt45) {
  struct {
    const char* bytes;
    int16_t number;
  } cases[] = {
      {"x y z #1\r\nx y z #2\r\n", 2},
      {"x y z #1\r\nx y z #2", 2},
      {"x y z #9\r\n01234567890123456789012345678901234 y z #12345\r\n", 1234},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    ScratchDir dir;
    dir.Write("CALLER.LOG", c.bytes);
    auto dos = dir.MakeDos();
    Settings settings;
    settings.caller_log_path = "CALLER.LOG";
    EXPECT_EQ(FindCallerRecordNumber(*dos, settings), c.number);
  }
}

TEST(CallerIdentificationTest, NoNumberStopsWithExit11NamingTheLog) {
  // An empty log, an empty last line after one with a number, which is not searched in its place,
  // and a last line of too few words.
  const char* logs[] = {"", "x y z #1\r\n\r\n", "x y\r\n"};
  for (const char* bytes : logs) {
    SCOPED_TRACE(bytes);
    ScratchDir dir;
    dir.Write("CALLER.LOG", bytes);
    auto dos = dir.MakeDos();
    Settings settings;
    settings.caller_log_path = "CALLER.LOG";
    try {
      FindCallerRecordNumber(*dos, settings);
      FAIL() << "no stop";
    } catch (const Stop& stop) {
      EXPECT_EQ(stop.exit_code(), kExitNoCallerRecord);
      EXPECT_NE(stop.ScreenLine().find("CALLER.LOG"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace tovra
