/*
 * Runs the choice of locale over a table of variable triples passed as arguments, so that the
 * environment of the test run has no influence on the result.
 */
#include "dos/utf8_terminal.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

TEST(Utf8TerminalTest, Utf8Locale) {
  static const struct {
    const char *lc_all, *lc_ctype, *lang;
    bool utf8;
  } kCases[] = {
      {nullptr, nullptr, nullptr, false},     {nullptr, nullptr, "en_US.UTF-8", true},
      {nullptr, nullptr, "de_DE.utf8", true}, {nullptr, "C.UTF-8", "C", true},
      {"C", nullptr, "en_US.UTF-8", false},  // LC_ALL rules
      {"", "", "fr_FR.Utf-8", true},         // empty ones do not count
      {nullptr, nullptr, "POSIX", false},     {nullptr, nullptr, "en_US.ISO-8859-1", false},
  };
  for (const auto& c : kCases) {
    // An unset variable is traced as "-" and an empty one as nothing, which keeps the two apart in
    // a failure.
    SCOPED_TRACE(testing::Message()
                 << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_ctype ? c.lc_ctype : "-") << " "
                 << (c.lang ? c.lang : "-"));
    EXPECT_EQ(LocaleIsUtf8(c.lc_all, c.lc_ctype, c.lang), c.utf8);
  }
}

}  // namespace
}  // namespace tovra
