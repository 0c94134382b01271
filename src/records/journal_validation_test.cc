/*
 * Exercises the two gates a stored journal passes: JournalFile::Open, which sorts the bytes it
 * finds into readable, torn, of another version, too large or without a plan, and WhyNotGenuine,
 * which compares a decoded plan with the configuration. A fixture builds settings and a five-step
 * plan that agree. The validation tests change a copy or one side of that pair and compare the
 * reason given, if any. The others write journals into a scratch node directory and look at how
 * they are classed, refused for size, or renamed when set aside.
 */
#include "records/journal_validation.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "bbs_tree.h"
#include "config/journal_settings.h"
#include "records/journal_file.h"
#include "records/node_state.h"
#include "records/upload_checks.h"
#include "records/upload_lines.h"
#include "scratch_dir.h"
#include "textutil/crc32.h"

namespace tovra {
namespace {

using Kind = JournalStep::Kind;

// Makes a record that WhyNotReceived accepts when `uploader` is the plan's caller: the description
// has no control characters, and kFlagAwaitsValidation is left out, which must match a plan whose
// caller is not held.
UploadRecord RecordOf(std::string_view name, uint16_t blocks, std::string_view uploader) {
  UploadRecord r;
  r.SetFileName(name);
  r.SetDescription("?");
  r.SetSizeBlocks(blocks);
  r.SetUploader(uploader);
  r.SetDateText("03/05/95");
  r.SetUploadFlags(UploadRecord::kFlagAlwaysSet);
  return r;
}

// Leaves source_id, kbytes, checks and the record at their defaults. A step with a source still
// needs a source_id of its own, because WhyNotGenuine refuses a second step with the same device
// and inode.
JournalStep Step(Kind kind, std::string source, std::string target, std::string line) {
  JournalStep s;
  s.kind = kind;
  s.source = std::move(source);
  s.target = std::move(target);
  s.log_line = std::move(line);
  return s;
}

// Every test starts from settings_ and plan_ in agreement, so a reason that WhyNotGenuine gives
// comes from what the test changed. A new rule in the validation has to be met here first, or each
// refusal case may report the wrong reason.
class JournalValidationTest : public ::testing::Test {
 protected:
  JournalValidationTest() {
    dir_.Write("BBS/USERS.LST", UserRecordBytes({"ARNOLD ANDERS"}) +
                                    UserRecordBytes({"JOHN SMITH"}) +
                                    UserRecordBytes({"HELD BACK", 0, 0, true}));
    // Two records' worth of bytes, in line with first_record = 2 below. The validation takes the
    // count from the plan and does not measure the data file.
    dir_.Write("UL/ULDIR.DAT", std::string(2 * UploadRecord::kSize, 'x'));
    settings_.tag_ul_dir = "C:\\UL\\";
    settings_.uldir_dat = "ULDIR.DAT";
    settings_.user_lst_path = "C:\\BBS\\USERS.LST";
    settings_.sysop_log_path = "C:\\BBS\\SYSOP.LOG";
    settings_.hs_ul_dir = "C:\\HSUP\\";
    settings_.bad_ul_dir = "C:\\BAD\\";
    settings_.kill_bad_ul = true;
    // WhyNotStep asks IsReservedName about sources and targets, so the run's own names are
    // reserved before any test body runs.
    JournalFile::ReserveNames(*dos_);
    dos_->MakeOwnDirectory(kNodeStateDirectory);

    // These five paths are compared as exact text with the settings. The data file's path is
    // TAG_UL_DIR followed by its name: "C:\UL\" and "ULDIR.DAT" give "C:\UL\ULDIR.DAT".
    plan_.uploads_path = "C:\\UL\\ULDIR.DAT";
    plan_.users_path = "C:\\BBS\\USERS.LST";
    plan_.sysop_log_path = "C:\\BBS\\SYSOP.LOG";
    plan_.tag_ul_dir = "C:\\UL\\";
    plan_.hs_ul_dir = "C:\\HSUP\\";
    plan_.caller = 1;
    plan_.caller_name = "John Smith";
    plan_.first_record = 2;
    // 23:59 is the last time of day that the clock check lets through; hour 24 is refused in
    // AnythingElseIsNot.
    plan_.hour = 23;
    plan_.minute = 59;
    // Every kind of step, as the run plans them.
    JournalStep move = Step(Kind::kMove, "C:\\HSUP\\Game.zip", "C:\\UL\\GAME.ZIP",
                            UploadedLine("GAME.ZIP", 2) + "\r\n" + DizLine("GAME.ZIP"));
    // Eight blocks make a kilobyte, so 18 blocks are 2.25 kilobytes, which must agree with the 2
    // set below. The log line carries the same 2, since WhyNotReceived rebuilds that line from
    // kbytes and compares it.
    move.record = RecordOf("GAME.ZIP", 18, "John Smith");
    move.kbytes = 2;
    move.source_id = {1, 1};
    JournalStep big = Step(Kind::kMoveElseErase, "C:\\HSUP\\BIG.ISO", "C:\\UL\\BIG.ISO",
                           UploadedLine("BIG.ISO", 40000));
    // With 65535 blocks SizeAgrees no longer asks for one exact figure but for a range, from the
    // kilobytes of 65535 blocks up to 65535, and 40000 lies inside it.
    big.record = RecordOf("BIG.ISO", 65535, "John Smith");
    big.kbytes = 40000;  // 320,000 blocks: stored as 65535
    big.source_id = {1, 2};
    JournalStep erase = Step(Kind::kErase, "C:\\HSUP\\FAIL.ZIP", "", "");
    erase.source_id = {1, 3};
    JournalStep bad =
        Step(Kind::kMoveToBad, "C:\\HSUP\\VIR.ZIP", "C:\\BAD\\VIR.ZIP",
             FailedTestLine("VIR.ZIP", true, "exit code 1", "Eicar FOUND", kMovedToBad));
    // Only the name is filled in: a step that receives nothing is not checked for uploader, flags
    // or size, but its target must be BAD_UL_DIR joined with this name.
    bad.record.SetFileName("VIR.ZIP");
    bad.source_id = {1, 4};
    JournalStep note =
        Step(Kind::kNote, "", "", " - TOVRA left alone \"C:\\BBS\\USERS.LST\": not in HS_UL_DIR");
    // The order matters to the refusal cases, which pick steps by index while the reasons count
    // from 1: steps[3], the move to BAD_UL_DIR, is reported as "step 4".
    plan_.steps = {move, big, erase, bad, note};
  }

  ScratchDir dir_;
  // Declared after dir_ because its initialiser calls dir_.MakeDos(), and members are initialised
  // in the order of their declaration.
  std::unique_ptr<Dos> dos_ = dir_.MakeDos();
  Settings settings_;
  JournalPlan plan_;
};

TEST_F(JournalValidationTest, APlanOfTheRunsOwnIsGenuine) {
  EXPECT_EQ(WhyNotGenuine(*dos_, JournalSettingsOf(settings_), plan_), std::nullopt);
  // Received where they stay: recorded, not moved.
  settings_.hs_ul_dir = plan_.hs_ul_dir = settings_.tag_ul_dir;
  JournalStep record = plan_.steps[0];
  record.kind = Kind::kRecord;
  // A recorded file is named by its target alone, which is still checked as TAG_UL_DIR followed by
  // the record's name; a source is accepted only on a step that acts on one.
  record.source.clear();
  // The other steps are dropped because their sources lie in C:\HSUP\, which is no longer
  // HS_UL_DIR, and they would be refused for that.
  plan_.steps = {record};
  EXPECT_EQ(WhyNotGenuine(*dos_, JournalSettingsOf(settings_), plan_), std::nullopt);
  // Still to be tested and described: judged as what it does once passed.
  plan_.steps[0].checks = AllUploadCheckBits();
  EXPECT_EQ(WhyNotGenuine(*dos_, JournalSettingsOf(settings_), plan_), std::nullopt);
}

// What the BBS may change between a stopped run and the next is the
// recovery's to meet (records/journal_caller.h, RecordsPresent): never a
// reason not to carry the journal out.
TEST_F(JournalValidationTest, TheBbsChangingItsFilesSinceIsNoReason) {
  const struct {
    const char* name;
    std::function<void(JournalPlan&)> change;
  } cases[] = {
      {"the caller held since", [](JournalPlan& p) { p.caller = 2; }},
      {"the caller renamed since", [](JournalPlan& p) { p.caller = 0; }},
      {"the caller's record gone from the user list", [](JournalPlan& p) { p.caller = 9; }},
      {"the data file packed since", [](JournalPlan& p) { p.first_record = 40; }},
      {"as many earlier records as there were",
       [](JournalPlan& p) {
         // Both counts stay within first_record, which is 2: a count equal to it is the highest
         // allowed, and 3 is refused in the next test.
         p.steps[0].earlier_records = 2;
         p.steps[1].earlier_records = 1;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    JournalPlan plan = plan_;
    c.change(plan);
    EXPECT_EQ(WhyNotGenuine(*dos_, JournalSettingsOf(settings_), plan), std::nullopt);
  }
}

TEST_F(JournalValidationTest, AnythingElseIsNot) {
  const struct {
    const char* name;
    std::function<void(JournalPlan&, Settings&)> change;
    // Compared as a prefix, so a case may give just the start of a long reason. It must include
    // the "step N: " that WhyNotGenuine puts before the reasons of a step.
    const char* why;
  } cases[] = {
      {"another user list", [](JournalPlan& p, Settings&) { p.users_path = "C:\\X.LST"; },
       "its files and directories are not those of tovra.cfg"},
      {"another TAG_UL_DIR", [](JournalPlan&, Settings& s) { s.tag_ul_dir = "C:\\UP\\"; },
       "its files and directories are not those of tovra.cfg"},
      {"no time of day", [](JournalPlan& p, Settings&) { p.hour = 24; },
       "its clock is no time of day"},
      {"a negative caller", [](JournalPlan& p, Settings&) { p.caller = -1; },
       "its caller is no record number"},
      {"a negative first record", [](JournalPlan& p, Settings&) { p.first_record = -1; },
       "its first record is no record number"},
      {"more earlier records than the data file had",
       [](JournalPlan& p, Settings&) { p.steps[0].earlier_records = 3; },
       "step 1: it counts more earlier records than the data file had"},
      {"earlier records of a step with no record",
       [](JournalPlan& p, Settings&) { p.steps[2].earlier_records = 1; },
       "step 3: it counts more earlier records than the data file had"},
      {"a file in a directory of HS_UL_DIR",
       [](JournalPlan& p, Settings&) { p.steps[0].source = "C:\\HSUP\\SUB\\GAME.ZIP"; },
       "step 1: its file is not in HS_UL_DIR"},
      {"a file of the run's own by name",
       [](JournalPlan& p, Settings& s) {
         // HS_UL_DIR changes in the settings and the plan alike; changed in one only, the
         // comparison of paths would refuse the plan before any step was looked at. The source is
         // then directly in HS_UL_DIR, so the reserved name is what stops it, in lower case too.
         s.hs_ul_dir = p.hs_ul_dir = "C:\\";
         p.steps[0].source = "C:\\tovra.jnl";
         p.steps.resize(1);
       },
       "step 1: it names a file of the run's own"},
      {"a move where the files stay",
       [](JournalPlan& p, Settings& s) {
         s.hs_ul_dir = p.hs_ul_dir = "C:\\UL\\";
         p.steps[0].source = "C:\\UL\\Game.zip";
       },
       "step 1: a move where HS_UL_DIR is TAG_UL_DIR"},
      {"a kilobyte short of 65535 blocks",
       [](JournalPlan& p, Settings&) { p.steps[1].kbytes = 8191; },
       "step 2: its size and kilobytes"},
      {"an erase of a taken name with KILL_BAD_UL off",
       [](JournalPlan& p, Settings& s) {
         // Step 2 is a kMoveElseErase, which counts as an erase although it may end as a move. The
         // plain erase after it is cut off, so the reason can come from this step alone.
         s.kill_bad_ul = false;
         p.steps.resize(2);
       },
       "step 2: an erase with KILL_BAD_UL off"},
      {"a description with screen codes",
       [](JournalPlan& p, Settings&) { p.steps[0].record.SetDescription("\x1b[2J"); },
       "step 1: its record is not one the run would have written"},
      {"held records of a caller who is not",
       [](JournalPlan& p, Settings&) {
         p.steps[0].record.SetUploadFlags(UploadRecord::kFlagAlwaysSet |
                                          UploadRecord::kFlagAwaitsValidation);
       },
       "step 1: its record is not one the run would have written"},
      {"a DIZ line of another file",
       [](JournalPlan& p, Settings&) {
         // The text has the form of a program line, but for a received file WhyNotReceived accepts
         // only the exact lines built from its own name and kilobytes.
         p.steps[0].log_line = UploadedLine("GAME.ZIP", 2) + "\r\n" + DizLine("X.ZIP");
       },
       "step 1: its sysop log line is not the program's"},
      {"a failed file moved outside BAD_UL_DIR",
       [](JournalPlan& p, Settings&) { p.steps[3].target = "C:\\UL\\VIR.ZIP"; },
       "step 4: its target is not its record's name in BAD_UL_DIR"},
      {"a failed file moved with no BAD_UL_DIR",
       [](JournalPlan&, Settings& s) { s.bad_ul_dir.clear(); },
       "step 4: its target is not its record's name in BAD_UL_DIR"},
      {"a note that names a file", [](JournalPlan& p, Settings&) { p.steps[4].source = "A"; },
       "step 5: it names a file it does not act on"},
      {"a line too long for the program's",
       [](JournalPlan& p, Settings&) { p.steps[4].log_line += std::string(300, 'x'); },
       "step 5: its sysop log line is not the program's"},
      {"checks no run makes", [](JournalPlan& p, Settings&) { p.steps[0].checks = 8; },
       "step 1: it asks for checks no run makes"},
      {"a note still to check",
       [](JournalPlan& p, Settings&) { p.steps[4].checks = kTesterCheck.bit; },
       "step 5: it asks for checks no run makes"},
      {"a file erased twice",
       [](JournalPlan& p, Settings&) {
         // The copy keeps source_id {1, 3} under another path, which shows that a file acted on
         // twice is recognised by device and inode and not by name.
         p.steps.push_back(p.steps[2]);
         p.steps.back().source = "C:\\HSUP\\OTHER.ZIP";
       },
       "step 6: its file is acted on by an earlier step too"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    JournalPlan plan = plan_;
    Settings settings = settings_;
    c.change(plan, settings);
    std::optional<std::string> why = WhyNotGenuine(*dos_, JournalSettingsOf(settings), plan);
    ASSERT_TRUE(why.has_value());
    EXPECT_TRUE(why->starts_with(c.why)) << *why;
  }
}

TEST_F(JournalValidationTest, TheRunsOwnNamesAreKeptInTheNodeDirectoryOnly) {
  for (const char* name : {".tovra", ".TOVRA", "C:\\.tovra", "TOVRA.JNL", "tovra.don", "TOVRA.J07",
                           "C:\\TOVRA.D$$", "TOVRA.JNL  "}) {
    EXPECT_TRUE(dos_->IsReservedName(name)) << name;
  }
  // The same names in another directory are not reserved, so a caller's upload called TOVRA.JNL in
  // HS_UL_DIR can still be acted on.
  for (const char* name : {"TOVRA.ZIP", "TOVRA.JN", ".tovr", "C:\\HSUP\\TOVRA.JNL",
                           "C:\\HSUP\\.tovra", "C:\\NONE\\TOVRA.JNL"}) {
    EXPECT_FALSE(dos_->IsReservedName(name)) << name;
  }
}

// Reading a journal: never more of it than a journal can hold, and a whole
// one that this program does not write told apart from a torn one.
TEST_F(JournalValidationTest, AJournalIsReadAsFarAsItsFormatAllows) {
  // Encode sets this to the offset where the plan ends and the marks begin. A cut after it leaves
  // the journal readable, while a cut one byte before it makes the journal torn.
  int64_t marks = 0;
  const std::string whole = Journal::Encode(plan_, &marks);
  std::string other_version = whole;
  other_version[8] = static_cast<char>(Journal::kVersion + 1);
  // A plan with a step of no kind, its CRC-32 made right.
  JournalPlan one = plan_;
  one.steps.resize(1);
  int64_t one_marks = 0;
  std::string no_plan = Journal::Encode(one, &one_marks);
  // The plan starts at byte 18, after the header. The loop steps over its five leading texts, each
  // stored as a two-byte length, low byte first, and then its characters.
  size_t kind_at = 18;
  for (int text = 0; text < 5; ++text) {
    kind_at += 2 + static_cast<uint8_t>(no_plan[kind_at]) +
               256 * static_cast<uint8_t>(no_plan[kind_at + 1]);
  }
  kind_at += 2;                                           // caller
  kind_at += 2 + static_cast<uint8_t>(no_plan[kind_at]);  // caller_name
  kind_at += 1 + 8 + 4 + 5 * 8 + 8 + 1 + 1 + 4;           // held ... the stamp ... the step count
  // The offset was added up by hand from the format, so a change in Journal::Encode that moves the
  // fields must be followed above; this stops the test when another value is found there.
  ASSERT_EQ(no_plan[kind_at], static_cast<char>(Kind::kMove));
  no_plan[kind_at] = JournalStep::kLastKind + 1;
  // The CRC covers the plan only, from byte 18 up to the marks. It is worked out again and stored
  // at bytes 14 to 17, low byte first, so that the journal counts as whole and the unknown kind is
  // what gets it refused.
  const uint32_t crc =
      Crc32(std::string_view(no_plan).substr(18, static_cast<size_t>(one_marks) - 18));
  for (int i = 0; i < 4; ++i) no_plan[14 + i] = static_cast<char>((crc >> (8 * i)) & 0xFF);
  std::string huge_length = whole;
  huge_length[13] = 0x7F;
  int64_t before_marks = 0;
  const std::string release_before = Journal::Encode(plan_, &before_marks, 2);

  const struct {
    const char* name;
    std::string bytes;
    // When above 0, the written file is stretched to this many bytes with truncate, which fills
    // the rest with zeros. The two cases that use it stand on either side of the limit:
    // kMaxFileSize is read, one byte more is not.
    int64_t sparse_size;
    JournalFile::Found found;
  } cases[] = {
      {"whole", whole, 0, JournalFile::Found::kReadable},
      {"its marks cut", whole.substr(0, static_cast<size_t>(marks) + 5), 0,
       JournalFile::Found::kReadable},
      {"its plan cut by a byte", whole.substr(0, static_cast<size_t>(marks) - 1), 0,
       JournalFile::Found::kTorn},
      {"its header cut", whole.substr(0, 17), 0, JournalFile::Found::kTorn},
      {"another magic", "TOVRAJNX" + whole.substr(8), 0, JournalFile::Found::kTorn},
      {"another version", other_version, 0, JournalFile::Found::kOtherVersion},
      {"of the release before", release_before, 0, JournalFile::Found::kReadable},
      {"of version 1", "TOVRAJNL\x01" + release_before.substr(9), 0,
       JournalFile::Found::kOtherVersion},
      {"a plan of no kind of step", no_plan, 0, JournalFile::Found::kNoPlan},
      {"a plan longer than a journal's", huge_length, 0, JournalFile::Found::kTooLarge},
      {"larger than a journal can be", whole, Journal::kMaxFileSize + 1,
       JournalFile::Found::kTooLarge},
      {"as large as a journal can be", whole, Journal::kMaxFileSize, JournalFile::Found::kReadable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.Write(".tovra/TOVRA.JNL", c.bytes);
    if (c.sparse_size > 0) {
      ASSERT_EQ(truncate(dir_.Host(".tovra/TOVRA.JNL").c_str(), c.sparse_size), 0);
    }
    std::optional<JournalFile> journal = JournalFile::Open(*dos_);
    ASSERT_TRUE(journal.has_value());
    EXPECT_EQ(journal->found(), c.found);
    // WhyNotCarriedOut dereferences the contents once the journal is kReadable and checks nothing
    // further, so the two must go together.
    EXPECT_EQ(journal->contents().has_value(), c.found == JournalFile::Found::kReadable);
    if (journal->contents()) {
      EXPECT_EQ(journal->contents()->plan.steps.size(), 5u);
    }
  }
}

TEST_F(JournalValidationTest, APlanLargerThanAJournalCanBeIsNeverWritten) {
  // One step over the limit must be refused before a journal exists on disk; cut back to exactly
  // kMaxSteps, the same plan is written and read again.
  plan_.steps.assign(Journal::kMaxSteps + 1, plan_.steps[4]);
  int number = 0;
  try {
    JournalFile::Write(*dos_, plan_);
  } catch (const Stop& stop) {
    number = stop.exit_code();
  }
  EXPECT_EQ(number, kDiskWriteError);
  EXPECT_FALSE(dir_.Exists(".tovra/TOVRA.JNL"));
  plan_.steps.resize(Journal::kMaxSteps);
  JournalFile::Write(*dos_, plan_);
  std::optional<JournalFile> journal = JournalFile::Open(*dos_);
  ASSERT_TRUE(journal.has_value());
  EXPECT_EQ(journal->found(), JournalFile::Found::kReadable);
}

TEST_F(JournalValidationTest, SetAsideUnderTheFirstFreeNameNeverReplacingOne) {
  dir_.Write(".tovra/TOVRA.J01", "first");
  dir_.Write(".tovra/tovra.j02", "second");
  dir_.Write(".tovra/TOVRA.JNL", "journal");
  // Names that a caller's upload has in the node directory take none of
  // the state directory's.
  dir_.Write("TOVRA.J03", "a caller's");
  // Asking for the name claims nothing: SetAside below arrives at the same one. J02 counts as
  // taken although its file is in lower case.
  EXPECT_EQ(JournalFile::SetAsideName(*dos_), ".tovra\\TOVRA.J03");
  std::optional<JournalFile> journal = JournalFile::Open(*dos_);
  ASSERT_TRUE(journal.has_value());
  EXPECT_EQ(journal->SetAside(), ".tovra\\TOVRA.J03");
  EXPECT_FALSE(dir_.Exists(".tovra/TOVRA.JNL"));
  EXPECT_EQ(dir_.Read(".tovra/TOVRA.J01"), "first");
  EXPECT_EQ(dir_.Read(".tovra/tovra.j02"), "second");
  EXPECT_EQ(dir_.Read(".tovra/TOVRA.J03"), "journal");
  EXPECT_EQ(dir_.Read("TOVRA.J03"), "a caller's");
  // Past the 99 names of two digits, more.
  for (int n = 4; n <= 99; ++n) {
    dir_.Write(".tovra/TOVRA.J" + std::string(n < 10 ? "0" : "") + std::to_string(n), "");
  }
  // 01 and 02 were there from the start, 03 is the journal set aside above, and the loop filled 04
  // to 99, so the number goes on to three digits.
  EXPECT_EQ(JournalFile::SetAsideName(*dos_), ".tovra\\TOVRA.J100");
}

}  // namespace
}  // namespace tovra
