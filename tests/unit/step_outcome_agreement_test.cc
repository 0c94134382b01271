// What tovra-inspect says the next run will do with a step of a stopped
// run's journal, and the sysop log line that the next run then writes for
// it, for every kind of step and every place its file may stand: one table,
// each case a journal of that one step in a scratch tree of its own,
// described by DescribePendingJournal, then finished by the real recovery.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bbs_tree.h"
#include "config/settings.h"
#include "door/door_kit.h"
#include "fake_clock.h"
#include "fake_screen.h"
#include "inspect/pending_journal.h"
#include "records/held_files.h"
#include "records/journal_file.h"
#include "records/node_state.h"
#include "records/upload_lines.h"
#include "records/upload_record.h"
#include "scratch_dir.h"
#include "upload/recovery.h"

namespace tovra {
namespace {

using Kind = JournalStep::Kind;

// Where the received file GAME.ZIP stands when the next run comes.
enum class Place {
  kToDo,             // still in HS/Link's directory, its new name free
  kDone,             // moved, not recorded yet
  kDoneRecorded,     // moved and recorded
  kGone,             // nowhere
  kGoneNameTaken,    // nowhere, and another file has its new name
  kNameTaken,        // still in HS/Link's directory, another file has its new name
  kOtherInItsPlace,  // another file of its name in HS/Link's directory
  kOriginalChanged,  // still in HS/Link's directory; the file it copies has changed
};

// Where the file is after the recovery.
enum class After { kHsUlDir, kUploadDir, kBadUlDir, kNowhere };

struct Case {
  Kind kind;
  Place place;
  const char* description;  // nullptr: the step is not described
  const char* line;         // the first sysop log line the recovery writes
  After after;
  bool recorded;  // GAME.ZIP's record in the data file after the recovery
};

constexpr const char* kUploaded = " - TOVRA uploaded \"GAME.ZIP\" = 1K";
constexpr const char* kGone = " - TOVRA could not complete \"GAME.ZIP\": the file is gone";
constexpr const char* kTaken =
    " - TOVRA could not complete \"GAME.ZIP\": its name is taken in the upload directory";
constexpr const char* kErasedDuplicate =
    " - TOVRA refused \"GAME.ZIP\": already on the BBS; erased";
// A copy of OLD.ZIP of the upload directory (the duplicate check by content).
constexpr const char* kErasedCopy =
    " - TOVRA refused \"GAME.ZIP\": the same as \"OLD.ZIP\"; erased";
constexpr const char* kKeptCopy =
    " - TOVRA refused \"GAME.ZIP\": the same as \"OLD.ZIP\"; left in HS_UL_DIR, the file on the "
    "BBS has changed since";
constexpr const char* kErasedFiles =
    " - TOVRA refused \"GAME.ZIP\": the same files as \"OLD.ZIP\"; erased";
constexpr const char* kKeptFiles =
    " - TOVRA refused \"GAME.ZIP\": the same files as \"OLD.ZIP\"; left in HS_UL_DIR, the file "
    "on the BBS has changed since";
constexpr const char* kLeftDuplicate =
    " - TOVRA refused \"GAME.ZIP\": already on the BBS; left in HS_UL_DIR";
constexpr const char* kToBad =
    " - TOVRA refused \"GAME.ZIP\": upload test, exit code 1; moved to BAD_UL_DIR";
constexpr const char* kBadTaken =
    " - TOVRA refused \"GAME.ZIP\": upload test, exit code 1; left in HS_UL_DIR, its name is "
    "taken in BAD_UL_DIR";
constexpr const char* kLeftAlone = " - TOVRA left alone \"C:\\BBS\\USERS.LST\": not in HS_UL_DIR";

const Case kCases[] = {
    // The moves into the upload directory, plain and with the duplicate
    // check (a taken name leaves the file, or erases it).
    {Kind::kMove, Place::kToDo, "move C:\\HSUP\\GAME.ZIP to C:\\UL\\GAME.ZIP, append its record",
     kUploaded, After::kUploadDir, true},
    {Kind::kMove, Place::kDone, "GAME.ZIP: moved, append its record", kUploaded, After::kUploadDir,
     true},
    {Kind::kMove, Place::kDoneRecorded, "GAME.ZIP: moved and recorded", kUploaded,
     After::kUploadDir, true},
    {Kind::kMove, Place::kGone, "GAME.ZIP: cannot be completed, the file is gone", kGone,
     After::kNowhere, false},
    {Kind::kMove, Place::kGoneNameTaken, "GAME.ZIP: cannot be completed, the file is gone", kGone,
     After::kNowhere, false},
    {Kind::kMove, Place::kNameTaken,
     "GAME.ZIP: cannot be completed, its name is taken in the upload directory", kTaken,
     After::kHsUlDir, false},
    {Kind::kMoveUnlessTaken, Place::kToDo,
     "move C:\\HSUP\\GAME.ZIP to C:\\UL\\GAME.ZIP, append its record", kUploaded, After::kUploadDir,
     true},
    {Kind::kMoveUnlessTaken, Place::kDone, "GAME.ZIP: moved, append its record", kUploaded,
     After::kUploadDir, true},
    {Kind::kMoveUnlessTaken, Place::kDoneRecorded, "GAME.ZIP: moved and recorded", kUploaded,
     After::kUploadDir, true},
    {Kind::kMoveUnlessTaken, Place::kGone, "GAME.ZIP: cannot be completed, the file is gone", kGone,
     After::kNowhere, false},
    // Nothing of the run could have removed it: gone is what it is.
    {Kind::kMoveUnlessTaken, Place::kGoneNameTaken,
     "GAME.ZIP: cannot be completed, the file is gone", kGone, After::kNowhere, false},
    {Kind::kMoveUnlessTaken, Place::kNameTaken,
     "GAME.ZIP: a duplicate, its name is taken in the upload directory", kLeftDuplicate,
     After::kHsUlDir, false},
    {Kind::kMoveElseErase, Place::kToDo,
     "move C:\\HSUP\\GAME.ZIP to C:\\UL\\GAME.ZIP, append its record", kUploaded, After::kUploadDir,
     true},
    {Kind::kMoveElseErase, Place::kDone, "GAME.ZIP: moved, append its record", kUploaded,
     After::kUploadDir, true},
    {Kind::kMoveElseErase, Place::kDoneRecorded, "GAME.ZIP: moved and recorded", kUploaded,
     After::kUploadDir, true},
    {Kind::kMoveElseErase, Place::kGone, "GAME.ZIP: cannot be completed, the file is gone", kGone,
     After::kNowhere, false},
    // The stopped run's erasure of the duplicate may be what it did last.
    {Kind::kMoveElseErase, Place::kGoneNameTaken,
     "GAME.ZIP: a duplicate, its name is taken in the upload directory, already erased",
     kErasedDuplicate, After::kNowhere, false},
    {Kind::kMoveElseErase, Place::kNameTaken,
     "GAME.ZIP: a duplicate, its name is taken in the upload directory, erase it", kErasedDuplicate,
     After::kNowhere, false},
    // A file that failed the upload test, to BAD_UL_DIR.
    {Kind::kMoveToBad, Place::kToDo,
     "move C:\\HSUP\\GAME.ZIP to C:\\BAD\\GAME.ZIP (failed the "
     "upload test)",
     kToBad, After::kBadUlDir, false},
    {Kind::kMoveToBad, Place::kDone, "GAME.ZIP: moved to C:\\BAD\\", kToBad, After::kBadUlDir,
     false},
    {Kind::kMoveToBad, Place::kGone, "GAME.ZIP: cannot be completed, the file is gone", kGone,
     After::kNowhere, false},
    {Kind::kMoveToBad, Place::kGoneNameTaken, "GAME.ZIP: cannot be completed, the file is gone",
     kGone, After::kNowhere, false},
    {Kind::kMoveToBad, Place::kNameTaken,
     "GAME.ZIP: failed the upload test, its name is taken in C:\\BAD\\", kBadTaken, After::kHsUlDir,
     false},
    // A duplicate refused and erased; a failed upload erased.
    {Kind::kErase, Place::kToDo, "erase C:\\HSUP\\GAME.ZIP if it is still there", kErasedDuplicate,
     After::kNowhere, false},
    {Kind::kErase, Place::kGone, "erase C:\\HSUP\\GAME.ZIP if it is still there", kErasedDuplicate,
     After::kNowhere, false},
    {Kind::kErase, Place::kOtherInItsPlace, "erase C:\\HSUP\\GAME.ZIP if it is still there",
     kErasedDuplicate, After::kHsUlDir, false},
    // A copy of a file of the upload directory, erased only while that
    // still holds the same; GAME.ZIP is no archive, so no files are the
    // same as another's.
    {Kind::kEraseSameBytes, Place::kToDo,
     "erase C:\\HSUP\\GAME.ZIP if it still holds the same bytes as C:\\UL\\OLD.ZIP", kErasedCopy,
     After::kNowhere, false},
    {Kind::kEraseSameBytes, Place::kGone, "erase C:\\HSUP\\GAME.ZIP if it is still there",
     kErasedCopy, After::kNowhere, false},
    {Kind::kEraseSameBytes, Place::kOriginalChanged,
     "erase C:\\HSUP\\GAME.ZIP if it still holds the same bytes as C:\\UL\\OLD.ZIP", kKeptCopy,
     After::kHsUlDir, false},
    {Kind::kEraseSameFiles, Place::kToDo,
     "erase C:\\HSUP\\GAME.ZIP if it still holds the same files as C:\\UL\\OLD.ZIP", kKeptFiles,
     After::kHsUlDir, false},
    {Kind::kEraseSameFiles, Place::kGone, "erase C:\\HSUP\\GAME.ZIP if it is still there",
     kErasedFiles, After::kNowhere, false},
    // Received into the upload directory itself (HS_UL_DIR is TAG_UL_DIR).
    {Kind::kRecord, Place::kDone, "GAME.ZIP: append its record", kUploaded, After::kUploadDir,
     true},
    {Kind::kRecord, Place::kDoneRecorded, "GAME.ZIP: recorded", kUploaded, After::kUploadDir, true},
    // A line left alone: only its line.
    {Kind::kNote, Place::kGone, nullptr, kLeftAlone, After::kNowhere, false},
    // A held file admitted by the sysop, from BAD_UL_DIR.
    {Kind::kAdmit, Place::kToDo, "move C:\\BAD\\GAME.ZIP to C:\\UL\\GAME.ZIP, append its record",
     kUploaded, After::kUploadDir, true},
    {Kind::kAdmit, Place::kDone, "GAME.ZIP: moved, append its record", kUploaded, After::kUploadDir,
     true},
    {Kind::kAdmit, Place::kDoneRecorded, "GAME.ZIP: moved and recorded", kUploaded,
     After::kUploadDir, true},
    {Kind::kAdmit, Place::kGone, "GAME.ZIP: cannot be completed, the file is gone", kGone,
     After::kNowhere, false},
    {Kind::kAdmit, Place::kNameTaken,
     "GAME.ZIP: cannot be completed, its name is taken in the upload directory", kTaken,
     After::kBadUlDir, false},
};

const char* Name(Kind kind) {
  switch (kind) {
    case Kind::kMove:
      return "move";
    case Kind::kRecord:
      return "record";
    case Kind::kErase:
      return "erase";
    case Kind::kNote:
      return "note";
    case Kind::kMoveToBad:
      return "move to BAD_UL_DIR";
    case Kind::kMoveUnlessTaken:
      return "move unless taken";
    case Kind::kMoveElseErase:
      return "move else erase";
    case Kind::kEraseSameBytes:
      return "erase if the same bytes";
    case Kind::kEraseSameFiles:
      return "erase if the same files";
    case Kind::kAdmit:
      return "admit";
  }
  return "?";
}

const char* Name(Place place) {
  switch (place) {
    case Place::kToDo:
      return "to do";
    case Place::kDone:
      return "done";
    case Place::kDoneRecorded:
      return "done and recorded";
    case Place::kGone:
      return "gone";
    case Place::kGoneNameTaken:
      return "gone, its name taken";
    case Place::kNameTaken:
      return "its name taken";
    case Place::kOtherInItsPlace:
      return "another file in its place";
    case Place::kOriginalChanged:
      return "the file it copies changed";
  }
  return "?";
}

constexpr const char* kEarlier = "Earlier line\r\n";

class StepOutcomeAgreementTest : public ::testing::Test {
 protected:
  // The tree, the configuration and the journal of `c`'s one step, with
  // its file put where `c` says.
  void Prepare(const Case& c) {
    const bool in_place = c.kind == Kind::kRecord;  // HS_UL_DIR is TAG_UL_DIR
    dir_.Write("DOOR/HS.LOG", "");
    dir_.Write("BBS/USERS.LST", UserRecordBytes({"JOHN SMITH"}));
    dir_.Write("BBS/SYSOP.LOG", kEarlier);
    dir_.Write("UL/ULDIR.DAT", "");
    dir_.MakeDir("HSUP");
    dir_.MakeDir("BAD");
    dos_->MakeOwnDirectory(kNodeStateDirectory);  // as a run makes it first
    settings_.tag_ul_dir = "C:\\UL\\";
    settings_.uldir_dat = "ULDIR.DAT";
    settings_.user_lst_path = "C:\\BBS\\USERS.LST";
    settings_.caller_log_path = "C:\\BBS\\CALLER.LOG";
    settings_.sysop_log_path = "C:\\BBS\\SYSOP.LOG";
    settings_.hs_ul_dir = in_place ? "C:\\UL\\" : "C:\\HSUP\\";
    settings_.bad_ul_dir = "C:\\BAD\\";
    settings_.kill_bad_ul = true;
    settings_.dupe_content = false;

    const bool admits = c.kind == Kind::kAdmit;  // from BAD_UL_DIR
    const std::string received = in_place ? "UL/GAME.ZIP"
                                 : admits ? "BAD/GAME.ZIP"
                                          : "HSUP/GAME.ZIP";
    dir_.Write(received, std::string(100, 'g'));
    JournalStep step;
    step.kind = c.kind;
    step.record.SetFileName("GAME.ZIP");
    if (c.kind == Kind::kNote) {
      step.record = UploadRecord();
      step.log_line = kLeftAlone;
    } else {
      step.source_id = dos_->LookAt("C:\\" + received)->id;
    }
    if (c.kind != Kind::kRecord && c.kind != Kind::kNote) {
      step.source = admits ? "C:\\BAD\\GAME.ZIP" : "C:\\HSUP\\GAME.ZIP";
    }
    std::string target_dir = "UL";
    if (c.kind == Kind::kMoveToBad) {
      target_dir = "BAD";
      step.target = "C:\\BAD\\GAME.ZIP";
      step.log_line = FailedTestLine("GAME.ZIP", true, "exit code 1", "", kMovedToBad);
    } else if (c.kind == Kind::kErase) {
      step.log_line = DuplicateLine("GAME.ZIP", kErased);
    } else if (c.kind == Kind::kEraseSameBytes || c.kind == Kind::kEraseSameFiles) {
      settings_.dupe_content = true;
      dir_.Write("UL/OLD.ZIP", std::string(100, 'g'));
      step.target = "C:\\UL\\OLD.ZIP";
      step.log_line = CopyLine("GAME.ZIP", "OLD.ZIP", c.kind == Kind::kEraseSameFiles, kErased);
    } else if (c.kind != Kind::kNote) {
      step.target = "C:\\UL\\GAME.ZIP";
      step.record.SetDescription("?");
      step.record.SetSizeBlocks(8);
      step.record.SetUploader("John Smith");
      step.record.SetDateText("03/05/95");
      step.record.SetUploadFlags(UploadRecord::kFlagAlwaysSet);
      step.kbytes = KbytesOfBlocks(8);
      step.log_line = UploadedLine("GAME.ZIP", step.kbytes);
      if (admits) {
        const std::string why = "could not be tested, exit code 2";
        step.log_line += "\r\n" + AdmittedLine("GAME.ZIP", why);
        HeldFile held;
        held.name = "GAME.ZIP";
        held.id = step.source_id;
        held.caller_name = "John Smith";
        held.size_blocks = 8;
        held.kbytes = step.kbytes;
        held.reason = why;
        HeldFiles::Hold(*dos_, held);
      }
    }
    const std::string target = target_dir + "/GAME.ZIP";
    switch (c.place) {
      case Place::kToDo:
        break;
      case Place::kDone:
      case Place::kDoneRecorded:
        if (!in_place) std::filesystem::rename(dir_.Host(received), dir_.Host(target));
        if (c.place == Place::kDoneRecorded) {
          dir_.Write("UL/ULDIR.DAT",
                     std::string(step.record.bytes.begin(), step.record.bytes.end()));
        }
        break;
      case Place::kGone:
        std::filesystem::remove(dir_.Host(received));
        break;
      case Place::kGoneNameTaken:
        // Another file first, so that it cannot have the inode set free.
        dir_.Write(target, "another file of that name");
        std::filesystem::remove(dir_.Host(received));
        break;
      case Place::kNameTaken:
        dir_.Write(target, "another file of that name");
        break;
      case Place::kOtherInItsPlace:
        dir_.Write("HSUP/OTHER", "another file put in its place");
        std::filesystem::rename(dir_.Host("HSUP/OTHER"), dir_.Host(received));
        break;
      case Place::kOriginalChanged:
        dir_.Write("UL/OLD.ZIP", std::string(99, 'g') + "h");
        break;
    }

    JournalPlan plan;
    plan.uploads_path = "C:\\UL\\ULDIR.DAT";
    plan.users_path = settings_.user_lst_path;
    plan.sysop_log_path = settings_.sysop_log_path;
    plan.tag_ul_dir = settings_.tag_ul_dir;
    plan.hs_ul_dir = settings_.hs_ul_dir;
    plan.caller = 0;
    plan.caller_name = "John Smith";
    plan.hour = 14;
    plan.minute = 5;
    plan.steps = {step};
    JournalFile::ReserveNames(*dos_);
    JournalFile::Write(*dos_, plan);
  }

  // Where GAME.ZIP is now.
  After Where() const {
    if (dir_.Exists("UL/GAME.ZIP") && dir_.Read("UL/GAME.ZIP") == std::string(100, 'g')) {
      return After::kUploadDir;
    }
    if (dir_.Exists("BAD/GAME.ZIP") && dir_.Read("BAD/GAME.ZIP") == std::string(100, 'g')) {
      return After::kBadUlDir;
    }
    return dir_.Exists("HSUP/GAME.ZIP") ? After::kHsUlDir : After::kNowhere;
  }

  ScratchDir dir_;
  std::unique_ptr<Dos> dos_ = MakePosixDos(BbsDosOptions(dir_.path()));
  Settings settings_;
};

TEST_F(StepOutcomeAgreementTest, TheInspectorSaysWhatTheRecoveryDoes) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(Name(c.kind)) + ", " + Name(c.place));
    std::filesystem::remove_all(dir_.path());
    std::filesystem::create_directories(dir_.Host("DOOR"));
    dos_ = MakePosixDos(BbsDosOptions(dir_.path()));
    Prepare(c);

    std::vector<PendingJournal> journals = DescribePendingJournals(*dos_, settings_);
    ASSERT_EQ(journals.size(), 1u);
    const PendingJournal* pending = &journals.front();
    std::vector<std::string> want;
    if (c.description) want.push_back(c.description);
    ASSERT_EQ(pending->steps.size(), want.size() + 1) << pending->steps.front();
    if (c.description) {
      EXPECT_EQ(pending->steps.front(), c.description);
    }

    FakeClock clock;
    FakeScreen screen;
    KitEnvironment env;
    env.line_name = "none";
    env.use_local_keyboard = false;
    env.screen_mode = ScreenMode{};
    DoorKit kit(clock, screen, std::move(env));
    FinishInterruptedRun(*dos_, kit, settings_);

    std::string log = dir_.Read("BBS/SYSOP.LOG");
    ASSERT_TRUE(log.starts_with(kEarlier));
    std::string first = log.substr(std::string(kEarlier).size());
    first = first.substr(0, first.find("\r\n"));
    EXPECT_EQ(first, c.line);
    EXPECT_EQ(Where(), c.after);
    EXPECT_EQ(dir_.Read("UL/ULDIR.DAT").size(), c.recorded ? UploadRecord::kSize : 0);
    EXPECT_FALSE(dir_.Exists("DOOR/.tovra/TOVRA.JNL"));
  }
}

}  // namespace
}  // namespace tovra
