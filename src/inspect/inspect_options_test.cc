/*
 * Runs ParseInspectOptions on argument lists and checks both ways it can end: the options it fills
 * in, and the Stop it throws for a command line it refuses. The good and the bad command lines
 * stand in tables, and a failure is traced to its row by the joined arguments. The calls share one
 * process, so they also count on the parser starting getopt_long afresh.
 */
#include "inspect/inspect_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/stop.h"

namespace tovra {
namespace {

// The brackets keep the borders between arguments visible: {"--uploader", "John Doe"} gives
// "[--uploader][John Doe]", so a blank inside an argument is not taken for a border.
std::string Joined(const std::vector<std::string>& args) {
  std::string s;
  for (const auto& a : args) s += "[" + a + "]";
  return s;
}

// Some rows hold edges of the grammar. An option that needs a value takes the next word whatever
// it looks like, so "--uploader --json" names an uploader and leaves json false. After "--" the
// same word is a PATH. 2147483647 is the largest record number accepted.
TEST(InspectOptionsTest, ReadsGoodCommandLines) {
  static const struct {
    std::vector<std::string> args;
    bool json, waiting;
    std::optional<int64_t> record;
    std::optional<std::string> uploader;
    InspectKind kind;
    std::string path;
  } cases[] = {
      {{"users", "C:\\BBS\\USERS.LST"},
       false,
       false,
       {},
       {},
       InspectKind::kUsers,
       "C:\\BBS\\USERS.LST"},
      {{"--json", "uploads", "ULDIR.DAT"}, true, false, {}, {}, InspectKind::kUploads, "ULDIR.DAT"},
      {{"uploads", "ULDIR.DAT", "--waiting", "--json"},
       true,
       true,
       {},
       {},
       InspectKind::kUploads,
       "ULDIR.DAT"},
      {{"--record", "0", "users", "U"}, false, false, 0, {}, InspectKind::kUsers, "U"},
      {{"--record=2147483647", "users", "U"},
       false,
       false,
       2147483647,
       {},
       InspectKind::kUsers,
       "U"},
      {{"--uploader", "John Doe", "uploads", "U"},
       false,
       false,
       {},
       "John Doe",
       InspectKind::kUploads,
       "U"},
      {{"--uploader=", "uploads", "U"}, false, false, {}, "", InspectKind::kUploads, "U"},
      {{"--uploader", "--json", "uploads", "U"},
       false,
       false,
       {},
       "--json",
       InspectKind::kUploads,
       "U"},
      {{"users", "--", "--json"}, false, false, {}, {}, InspectKind::kUsers, "--json"},
      {{"users", "-"}, false, false, {}, {}, InspectKind::kUsers, "-"},
      {{"sample", "/srv/try"}, false, false, {}, {}, InspectKind::kSample, "/srv/try"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    InspectOptions o = ParseInspectOptions(c.args);
    EXPECT_FALSE(o.help);
    EXPECT_EQ(o.json, c.json);
    EXPECT_EQ(o.waiting, c.waiting);
    // Optionals are compared whole: an empty one equals only another empty one, so record 0 is
    // told apart from no --record.
    EXPECT_EQ(o.record, c.record);
    EXPECT_EQ(o.uploader, c.uploader);
    EXPECT_EQ(o.kind, c.kind);
    EXPECT_EQ(o.path, c.path);
  }
}

// "users -h" lacks its PATH and would be refused without the -h; help makes the parser return
// before it looks at the operands.
TEST(InspectOptionsTest, HelpNeedsNoOperands) {
  EXPECT_TRUE(ParseInspectOptions({"--help"}).help);
  EXPECT_TRUE(ParseInspectOptions({"users", "-h"}).help);
}

// The two numbers that are too big fail at different points: 2147483648 has ten digits, is
// converted and then found too large, while 99999999999 has eleven and is refused for its length
// before conversion, hence the other message.
TEST(InspectOptionsTest, RefusesBadCommandLinesWithExitCode64) {
  static const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{}, "expected users or uploads, then a PATH"},
      {{"users"}, "expected users or uploads, then a PATH"},
      {{"users", "A", "B"}, "expected users or uploads, then a PATH"},
      {{"records", "A"}, "unknown file kind 'records'"},
      {{"Users", "A"}, "unknown file kind 'Users'"},
      {{"users", ""}, "the PATH is empty"},
      {{"sample"}, "sample takes one DIR"},
      {{"sample", "A", "B"}, "sample takes one DIR"},
      {{"--json", "sample", "A"}, "sample takes no options"},
      {{"--jsn", "users", "A"}, "unknown option '--jsn'"},
      {{"-j", "users", "A"}, "unknown option '-j'"},
      {{"--json=yes", "users", "A"}, "--json takes no value"},
      {{"users", "A", "--record"}, "--record needs a value"},
      {{"--record", "-1", "users", "A"}, "--record needs a record number, not '-1'"},
      {{"--record", "1x", "users", "A"}, "--record needs a record number, not '1x'"},
      {{"--record=", "users", "A"}, "--record needs a record number, not ''"},
      {{"--record", "2147483648", "users", "A"}, "--record 2147483648 is too large"},
      {{"--record", "99999999999", "users", "A"}, "--record needs a record number"},
      {{"--waiting", "users", "A"}, "--waiting and --uploader select upload records"},
      {{"--uploader", "X", "users", "A"}, "--waiting and --uploader select upload records"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    try {
      ParseInspectOptions(c.args);
      // The checks below run only in the handler, so without this line a command line accepted by
      // mistake would pass unnoticed.
      ADD_FAILURE() << "accepted";
    } catch (const Stop& stop) {
      EXPECT_EQ(stop.kind(), Stop::Kind::kMessage);
      EXPECT_EQ(stop.exit_code(), 64);
      // rfind with position 0 can match only at the very start, so a result of 0 means that the
      // message begins with the program's name.
      EXPECT_EQ(stop.message().rfind("tovra-inspect: ", 0), 0u) << stop.message();
      EXPECT_NE(stop.message().find(c.says), std::string::npos) << stop.message();
      EXPECT_NE(stop.message().find(kInspectUsage), std::string::npos);
      EXPECT_EQ(stop.message().find('\n'), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace tovra
