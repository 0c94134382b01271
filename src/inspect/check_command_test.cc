// The command line of the check and of --version, and what RunInspect
// makes of them.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bbs_tree.h"
#include "dos/stop.h"
#include "fault_dos.h"
#include "inspect/inspect.h"
#include "inspect/inspect_options.h"
#include "inspect/json_layout.h"
#include "scratch_dir.h"

namespace tovra {
namespace {

// Parses the arguments alone, without a Dos. A command line with --version but no command is
// accepted and leaves the kind at kUsers, and an option may stand before the command or be
// shortened.
TEST(CheckCommandTest, ReadsTheCheckAndVersionCommandLines) {
  static const struct {
    std::vector<std::string> args;
    InspectKind kind;
    bool json, version;
  } cases[] = {
      {{"check"}, InspectKind::kCheck, false, false},
      {{"check", "--json"}, InspectKind::kCheck, true, false},
      {{"--js", "check"}, InspectKind::kCheck, true, false},  // cut short, unambiguous
      {{"--version"}, InspectKind::kUsers, false, true},
      {{"--version", "users"}, InspectKind::kUsers, false, true},
      {{"--vers", "--json"}, InspectKind::kUsers, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    InspectOptions o = ParseInspectOptions(c.args);
    EXPECT_EQ(o.kind, c.kind);
    EXPECT_EQ(o.json, c.json);
    EXPECT_EQ(o.version, c.version);
    EXPECT_FALSE(o.help);
  }
}

TEST(CheckCommandTest, OptionsAfterTheOperandsWhateverPosixlyCorrectSays) {
  // With this variable set, getopt by convention stops at the first operand, which would leave
  // --waiting and --record=2 unread here. It is unset again before the expectations, so that later
  // tests in the process do not inherit it.
  setenv("POSIXLY_CORRECT", "1", 1);
  InspectOptions o = ParseInspectOptions({"uploads", "ULDIR.DAT", "--waiting", "--record=2"});
  unsetenv("POSIXLY_CORRECT");
  EXPECT_EQ(o.kind, InspectKind::kUploads);
  EXPECT_TRUE(o.waiting);
  EXPECT_EQ(o.record, 2);
  EXPECT_EQ(o.path, "ULDIR.DAT");
}

// Each refusal must arrive as a Stop with the usage exit code and a message containing `says`. An
// empty `says` marks a line that must parse: --re is accepted for --record, and --no-tester is
// accepted with check.
TEST(CheckCommandTest, RefusesBadCheckCommandLinesWithExitCode64) {
  static const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"check", "C:\\NODE1"}, "check takes no PATH"},
      {{"--waiting", "check"}, "select records to show, not a check"},
      {{"check", "--record", "1"}, "select records to show, not a check"},
      {{"check", "--uploader=X"}, "select records to show, not a check"},
      {{"--version=2"}, "--version takes no value"},
      {{"--help=me"}, "--help takes no value"},
      {{"--re", "1", "users", "U"}, ""},  // --record: fine
      {{"check", "--bogus=1"}, "unknown option '--bogus'"},
      {{"--no-tester", "check"}, ""},
      {{"--no-tester", "users", "U"}, "--no-tester is an option of check"},
      {{"--no-tester", "sample", "D"}, "sample takes no options"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::optional<Stop> stop = CatchStop([&] { ParseInspectOptions(c.args); });
    // The empty text has to be handled first: find("") succeeds in any message, so the check below
    // would prove nothing for it.
    if (*c.says == '\0') {
      EXPECT_FALSE(stop.has_value());
      continue;
    }
    ASSERT_TRUE(stop.has_value());
    EXPECT_EQ(stop->exit_code(), kUsageExitCode);
    EXPECT_NE(stop->message().find(c.says), std::string::npos) << stop->message();
  }
}

TEST(CheckCommandTest, VersionNamesTheProgram) {
  ScratchDir dir;
  std::unique_ptr<Dos> real = dir.MakeDos();
  FaultDos dos(*real);
  InspectOutput out = RunInspect(dos, {"--version"}, false);
  EXPECT_EQ(out.out, std::string(kInspectVersion) + "\n");
  // rfind with position 0 can match only at the very start, so this tests for a prefix.
  EXPECT_EQ(out.out.rfind("tovra-inspect ", 0), 0u);
  EXPECT_EQ(out.exit_code, 0);
  // The empty call log shows that the version is answered without a single call to the file
  // system.
  EXPECT_TRUE(dos.log().empty());
}

// Builds a small board on which the check finds nothing, the upload record for A.ZIP being matched
// by a file of that name, then adds one stray file in HSUP. The exit code must go from 0 to 1
// through that file alone, in text and in JSON.
TEST(CheckCommandTest, TheCheckEndsWithOneWhenItFindsSomething) {
  ScratchDir dir;
  std::vector<std::string> config;
  for (const auto& [key, value] : StandardConfig()) config.push_back(key + " = " + value);
  WriteTreeFile(dir.path(), "DOOR/tovra.cfg", CrLfLines(config));
  WriteTreeFile(dir.path(), "BBS/USERS.LST", UserRecordBytes({"JOHN DOE"}));
  WriteTreeFile(dir.path(), "BBS/SYSOP.LOG", "Earlier line\r\n");
  WriteTreeFile(dir.path(), "BBS/CALLER.LOG", "03/05/95 14:00 1 John Doe #0\r\n");
  UploadFields upload;
  upload.file_name = "A.ZIP";
  upload.description = "Done";
  WriteTreeFile(dir.path(), "UL/ULDIR.DAT", UploadRecordBytes(upload));
  WriteTreeFile(dir.path(), "UL/A.ZIP", "a");
  dir.MakeDir("HSUP");
  std::unique_ptr<Dos> dos = MakePosixDos(BbsDosOptions(dir.path()));
  for (bool json : {false, true}) {
    SCOPED_TRACE(json);
    std::vector<std::string> args = {"check"};
    if (json) args.push_back("--json");
    // The first pass leaves LEFT.ZIP behind, so it must go before the second pass expects a clean
    // result. On the first pass there is nothing to remove, which remove reports by returning
    // false, not as an error.
    std::filesystem::remove(dir.Host("HSUP/LEFT.ZIP"));
    InspectOutput clean = RunInspect(*dos, args, false);
    EXPECT_EQ(clean.exit_code, 0) << clean.out;
    EXPECT_EQ(clean.err, "");
    WriteTreeFile(dir.path(), "HSUP/LEFT.ZIP", "l");
    InspectOutput found = RunInspect(*dos, args, false);
    EXPECT_EQ(found.exit_code, 1);
    if (json) {
      EXPECT_EQ(Json::parse(found.out)["left_in_hs_ul_dir"][0]["name"], "LEFT.ZIP");
    } else {
      EXPECT_NE(found.out.find("Files left in HS_UL_DIR (1)"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace tovra
