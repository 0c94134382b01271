/*
 * Checks CheckValue() with single values of named keys, and CheckPrefixDirectories() with whole
 * Settings. Beside the kind of problem, the tests compare the value the door ends up holding,
 * since that is what the finding tells the sysop.
 */
#include "inspect/value_check.h"

#include <gtest/gtest.h>

#include <string>

namespace tovra {
namespace {

using Kind = ConfigProblem::Kind;

TEST(ValueCheckTest, EachValueAgainstWhatItsKeyTakes) {
  // Blanks at the end are judged first, and only count when the value without them is held
  // differently; that is why "Y " and "N " give different kinds. INACTIVE_TIME is held in one
  // byte, so 300 becomes 300 - 256 = 44 and -1 becomes 255. UL_TEST_SECS does not wrap: 301 is
  // held as 300 and 0 as 60.
  static const struct {
    const char* key;
    const char* value;  // as the door cuts it
    std::optional<Kind> kind;
    const char* held;  // what the door holds, for a finding
  } kCases[] = {
      {"KILL_BAD_UL", "Y", std::nullopt, ""},
      {"KILL_BAD_UL", "N", std::nullopt, ""},
      {"KILL_BAD_UL", "yes", Kind::kFlagNotY, "N"},
      {"KILL_BAD_UL", "y", Kind::kFlagNotY, "N"},
      {"KILL_BAD_UL", "", Kind::kFlagNotY, "N"},
      {"DIZ_IMPORT", "Y ", Kind::kTrailingBlanks, "N"},  // without the blank: Y
      {"DIZ_IMPORT", "N ", Kind::kFlagNotY, "N"},        // the blank changes nothing
      {"INACTIVE_TIME", "5", std::nullopt, ""},
      {"INACTIVE_TIME", "abc", Kind::kNotANumber, "0"},
      {"INACTIVE_TIME", "300", Kind::kOutOfRange, "44"},
      {"INACTIVE_TIME", "0", Kind::kOutOfRange, "0"},
      {"INACTIVE_TIME", "-1", Kind::kOutOfRange, "255"},
      {"INACTIVE_TIME", "5 ", Kind::kTrailingBlanks, "0"},
      {"INACTIVE_TIME", "$0A", std::nullopt, ""},  // a number the door reads
      {"UL_TEST_SECS", "300", std::nullopt, ""},
      {"UL_TEST_SECS", "301", Kind::kOutOfRange, "300"},
      {"UL_TEST_SECS", "0", Kind::kOutOfRange, "60"},
      {"COMPORT", "1", std::nullopt, ""},
      {"COMPORT", "0", Kind::kOutOfRange, "/dev/ttyS255"},
      {"COMPORT", "one", Kind::kNotANumber, "/dev/ttyS255"},
      // A path's blanks at its end are no part of it; LOCKED_BAUD is shown
      // by nothing.
      {"SYSOP_LOG_PATH", "C:\\TAG\\SYSOP.LOG ", std::nullopt, ""},
      {"LOCKED_BAUD", "fast ", std::nullopt, ""},
      {"DIZ_READER_ZOO", "C:\\ZOO.SH ", std::nullopt, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.key) + " = '" + c.value + "'");
    const ConfigKey* entry = FindConfigKey(c.key);
    // A key misspelled in the table above stops here, before the null pointer is used.
    ASSERT_NE(entry, nullptr);
    std::optional<ConfigProblem> p = CheckValue(*entry, c.key, c.value);
    ASSERT_EQ(p.has_value(), c.kind.has_value());
    // Without a finding there is nothing to compare, so those rows leave held empty.
    if (!p) continue;
    EXPECT_EQ(p->kind, *c.kind);
    EXPECT_EQ(p->key, c.key);
    EXPECT_EQ(p->value, c.value);
    EXPECT_EQ(p->read, c.held);
  }
}

TEST(ValueCheckTest, TheRangeOfAKeyIsTheTables) {
  std::optional<ConfigProblem> p =
      CheckValue(*FindConfigKey("UL_TEST_SECS"), "UL_TEST_SECS", "999");
  ASSERT_TRUE(p);
  // The text is built from the range in the key table, so a change of the range there shows up
  // here.
  EXPECT_EQ(p->detail, "1 to 300");
}

TEST(ValueCheckTest, APrefixDirectoryWithoutItsSeparator) {
  Settings settings;
  // The data file's name, which the door puts right after the prefix.
  settings.uldir_dat = "ULDIR.DAT";
  // None of these ends in a name: either separator closes the directory, a blank after it does not
  // count, and an empty text or a bare drive needs none.
  for (const char* fine : {"C:\\UL\\", "C:\\UL/", "C:\\UL\\ ", "", "C:"}) {
    settings.tag_ul_dir = fine;
    EXPECT_TRUE(CheckPrefixDirectories(settings).empty()) << fine;
  }
  settings.tag_ul_dir = "C:\\TAG\\UP";
  std::vector<ConfigProblem> found = CheckPrefixDirectories(settings);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].kind, Kind::kNoFinalSeparator);
  EXPECT_EQ(found[0].key, "TAG_UL_DIR");
  // "UP" and "ULDIR.DAT" run together into one file name in C:\TAG.
  EXPECT_EQ(found[0].read, "C:\\TAG\\UPULDIR.DAT");  // what the door opens
}

}  // namespace
}  // namespace tovra
