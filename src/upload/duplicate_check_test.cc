/*
 * Checks the set of taken names and the conversion of moves against real files in a scratch
 * directory. The fixture lays out a data file, an upload directory and a receiving directory; the
 * tests adjust the settings where needed, then build the run and the names, in that order, because
 * BbsNames reads everything in its constructor. The last test needs no files and works on steps
 * alone.
 */
#include "upload/duplicate_check.h"

#include <gtest/gtest.h>

#include "door/door_kit.h"
#include "door/dos_screen_output.h"
#include "records/step_assessment.h"
#include "scratch_dir.h"

namespace tovra {
namespace {

// Returns the raw bytes of one record, so that several can be joined into a data file or cut to a
// partial one.
std::string RecordNamed(std::string_view name) {
  UploadRecord r;
  r.SetFileName(name);
  r.SetDescription("?");
  return std::string(r.bytes.begin(), r.bytes.end());
}

class BbsNamesTest : public ::testing::Test {
 protected:
  BbsNamesTest() {
    settings_.tag_ul_dir = "C:\\UL\\";
    settings_.hs_ul_dir = "C:\\HSUP\\";
    settings_.uldir_dat = "ULDIR.DAT";
    // Two whole records, then one cut short: its name is no name.
    dir_.Write("UL/ULDIR.DAT", RecordNamed("game.zip") + RecordNamed("DOC.TXT") +
                                   RecordNamed("PART.ZIP").substr(0, 100));
    dir_.Write("UL/On.Disk", "a file of the upload directory");
    dir_.Write("HSUP/IN.ZIP", "received");
  }

  UploadRun Run() { return UploadRun{*dos_, kit_, settings_, {}, {}}; }

  // Opens no caller's line and reads no local keyboard, so the tests run unattended.
  static KitEnvironment Quiet() {
    KitEnvironment env;
    env.line_name = "none";
    env.use_local_keyboard = false;
    env.screen_mode = ScreenMode{};
    return env;
  }

  // Declaration order matters: the members are initialised from top to bottom, and dos_ is made
  // from dir_, screen_ from dos_, and kit_ from both of the latter.
  ScratchDir dir_;
  std::unique_ptr<Dos> dos_ = dir_.MakeDos();
  DosScreenOutput screen_{*dos_};
  DoorKit kit_{*dos_, screen_, Quiet()};
  Settings settings_;
};

TEST_F(BbsNamesTest, NamesOfWholeRecordsAndOfTheDirectoryLettersFolded) {
  UploadRun run = Run();
  BbsNames names(run);
  // ULDIR.DAT is expected because the data file itself lies in the listed directory.
  for (const char* name : {"GAME.ZIP", "Game.Zip", "doc.txt", "ON.DISK", "ULDIR.DAT"}) {
    EXPECT_TRUE(names.Has(name)) << name;
  }
  // PART.ZIP has only 100 bytes of a record, and IN.ZIP lies in the receiving directory. The last
  // two show that, apart from case, a name must match exactly, trailing space included.
  for (const char* name : {"PART.ZIP", "IN.ZIP", "GAME.ZI", "GAME.ZIP "}) {
    EXPECT_FALSE(names.Has(name)) << name;
  }
}

TEST_F(BbsNamesTest, HsLinkReceivingIntoTheUploadDirectoryLeavesItsNamesOut) {
  settings_.hs_ul_dir = settings_.tag_ul_dir;
  UploadRun run = Run();
  BbsNames names(run);
  EXPECT_TRUE(names.Has("GAME.ZIP"));
  EXPECT_FALSE(names.Has("ON.DISK"));
}

TEST_F(BbsNamesTest, WhatThePlanAdds) {
  UploadRun run = Run();
  BbsNames names(run);
  JournalStep moved;
  moved.kind = JournalStep::Kind::kMove;
  moved.source = "C:\\HSUP\\NEW.ZIP";
  moved.source_id = FileId{1, 2};
  moved.record.SetFileName("NEW.ZIP");
  JournalStep erased;
  erased.kind = JournalStep::Kind::kErase;
  erased.source = "C:\\HSUP\\BAD.ZIP";
  erased.source_id = FileId{1, 3};
  erased.record.SetFileName("BAD.ZIP");
  // Keeps the default kind, which receives no file, so its name must stay out although the record
  // carries one.
  JournalStep note;
  note.record.SetFileName("NOTE.ZIP");
  for (const JournalStep* step : {&moved, &erased, &note}) names.Note(*step);

  EXPECT_TRUE(names.Has("new.zip"));
  EXPECT_FALSE(names.Has("BAD.ZIP"));  // erased: not on the BBS
  EXPECT_FALSE(names.Has("NOTE.ZIP"));
}

TEST(TakenNameTest, MovesOfTheCheck) {
  Settings settings;
  // The conversion must hold for both settings, but only with KILL_BAD_UL on may the step erase.
  for (bool kill : {false, true}) {
    settings.kill_bad_ul = kill;
    JournalStep step;
    step.kind = JournalStep::Kind::kMove;
    step.record.SetFileName("A.ZIP");
    TreatTakenNameAsDuplicate(settings, step);
    EXPECT_TRUE(TakenNameIsDuplicate(step));
    EXPECT_EQ(ErasesDuplicate(step), kill);
    EXPECT_TRUE(Receives(step));
    JournalStep record;
    record.kind = JournalStep::Kind::kRecord;
    TreatTakenNameAsDuplicate(settings, record);
    EXPECT_EQ(record.kind, JournalStep::Kind::kRecord);
  }
}

}  // namespace
}  // namespace tovra
