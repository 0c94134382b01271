/*
 * Drives RefreshIndex and ContentCheck over files in a scratch directory, with a fake clock and
 * screen. Files in UL stand for those on the BBS and files in HSUP for those received; Pending
 * writes a received file and builds its journal step, and Check answers with a copy's step or
 * nothing. The index in UL is the state that carries over from a refresh to a check, or from one
 * ContentCheck to the next. No step is carried out here: the tests look at decisions, the index
 * and the sysop log.
 */
#include "upload/content_check.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "door/door_kit.h"
#include "fake_clock.h"
#include "fake_screen.h"
#include "records/upload_index.h"
#include "records/upload_lines.h"
#include "scratch_dir.h"
#include "upload/index_refresh.h"

namespace tovra {
namespace {

class ContentCheckTest : public ::testing::Test {
 protected:
  ContentCheckTest() {
    dir_.Write("BBS/SYSOP.LOG", "Earlier line\r\n");
    dir_.Write("UL/ULDIR.DAT", "");
    dir_.MakeDir("HSUP");
    settings_.tag_ul_dir = "C:\\UL\\";
    settings_.uldir_dat = "ULDIR.DAT";
    settings_.hs_ul_dir = "C:\\HSUP\\";
    settings_.sysop_log_path = "C:\\BBS\\SYSOP.LOG";
    // With this on, a copy lying in HS_UL_DIR gets an erasing step; otherwise its step would leave
    // it in place.
    settings_.kill_bad_ul = true;
    settings_.dupe_content = true;
  }

  // A step of a received file still to check for its content.
  JournalStep Pending(const std::string& name, const std::string& bytes) {
    dir_.Write("HSUP/" + name, bytes);
    JournalStep step;
    step.kind = JournalStep::Kind::kMove;
    step.checks = kContentCheckBit;
    step.source = "C:\\HSUP\\" + name;
    step.target = "C:\\UL\\" + name;
    // Check reads the file only while its id is the step's source_id. With a wrong id it would
    // return nothing, and the tests that expect no copy would pass without comparing anything.
    step.source_id = dos_->LookAt(step.source)->id;
    step.record.SetFileName(name);
    return step;
  }

  // Has to name the same paths as settings_, so that a refresh made here and a ContentCheck use
  // one index.
  IndexPlace Place() const { return IndexPlace::Of("C:\\UL\\", "C:\\UL\\ULDIR.DAT"); }

  static constexpr uint8_t kContentCheckBit = 4;
  // Members are built in this order: dos_ comes from dir_, and kit_ takes clock_ and screen_.
  ScratchDir dir_;
  std::unique_ptr<Dos> dos_ = dir_.MakeDos();
  Settings settings_;
  FakeClock clock_;
  FakeScreen screen_;
  DoorKit kit_{clock_, screen_, [] {
                 KitEnvironment env;
                 env.line_name = "none";
                 env.use_local_keyboard = false;
                 env.screen_mode = ScreenMode{};
                 return env;
               }()};
};

TEST_F(ContentCheckTest, ARefreshKeepsWhatIsUnchangedAndReadsTheRest) {
  dir_.Write("UL/A.ZIP", std::string(500, 'a'));
  dir_.Write("UL/B.ZIP", std::string(700, 'b'));
  RefreshReport first = RefreshIndex(*dos_, Place(), {});
  EXPECT_EQ(first.done.files, 2);  // neither the data file nor the index
  EXPECT_EQ(first.done.read, 2);
  EXPECT_EQ(first.kept, 0);
  EXPECT_TRUE(first.complete);
  const FileStamp dir = *dos_->DirectoryStamp("C:\\UL\\");
  UploadIndex index = UploadIndex::Open(*dos_, "C:\\UL\\TOVRA.IDX", {dir.device, dir.inode});
  // This equality is what lets a later check use the index without a refresh.
  EXPECT_EQ(index.header().complete_at, dir.changed_ns);
  EXPECT_EQ(index.Find(Sha256Of(std::string(500, 'a')), IndexEntry::Kind::kBytes).entries.size(),
            1u);
  index.Close();

  // The size stays 700, so the change has to be noticed by something other than the length.
  dir_.Write("UL/B.ZIP", std::string(700, 'c'));  // written anew in place
  dir_.Write("UL/C.ZIP", std::string(100, 'c'));
  RefreshReport second = RefreshIndex(*dos_, Place(), {});
  // A.ZIP is kept; B.ZIP and C.ZIP are the two read.
  EXPECT_EQ(second.kept, 1);
  EXPECT_EQ(second.done.read, 2);
  EXPECT_TRUE(second.complete);
}

TEST_F(ContentCheckTest, ARefreshOutOfTimeLeavesTheRestForLaterAndSaysSo) {
  dir_.Write("UL/OLD.ZIP", std::string(900, 'o'));
  dir_.Write("UL/OTHER.ZIP", std::string(800, 'x'));
  std::vector<JournalStep> steps = {Pending("NEW.ZIP", std::string(900, 'o'))};
  {
    // A bound of zero puts the deadline at the present moment, so neither file in UL gets read.
    ContentCheck hurried(*dos_, kit_, settings_, std::chrono::seconds(0));
    EXPECT_FALSE(hurried.Check(steps, 0)) << "what is not read makes no copy";
  }
  EXPECT_EQ(dir_.Read("BBS/SYSOP.LOG"),
            "Earlier line\r\n - TOVRA compared by content in part: 2 files of TAG_UL_DIR not "
            "read yet (tovra --index reads them)\r\n");
  const FileStamp dir = *dos_->DirectoryStamp("C:\\UL\\");
  {
    UploadIndex index = UploadIndex::Open(*dos_, "C:\\UL\\TOVRA.IDX", {dir.device, dir.inode});
    EXPECT_EQ(index.header().unindexed, 2u);
    // Zero marks the index as incomplete, which makes the next ContentCheck refresh it.
    EXPECT_EQ(index.header().complete_at, 0);
  }
  // A new object is needed, since each one makes the index ready only once; this one has the
  // default bound and reads both files.
  ContentCheck check(*dos_, kit_, settings_);
  std::optional<JournalStep> copy = check.Check(steps, 0);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->kind, JournalStep::Kind::kEraseSameBytes);
  EXPECT_EQ(copy->target, "C:\\UL\\OLD.ZIP");
  EXPECT_EQ(copy->log_line, CopyLine("NEW.ZIP", "OLD.ZIP", false, kErased));
}

TEST_F(ContentCheckTest, AnEntryWhoseFileChangedOrWentIsNoEvidence) {
  dir_.Write("UL/OLD.ZIP", std::string(900, 'o'));
  RefreshIndex(*dos_, Place(), {});
  // Written anew with other bytes (and a file of the same bytes put in
  // another name, after the index, which the next refresh would read).
  dir_.Write("UL/OLD.ZIP", std::string(899, 'o') + "!");
  std::vector<JournalStep> steps = {Pending("NEW.ZIP", std::string(900, 'o'))};
  ContentCheck check(*dos_, kit_, settings_);
  // An entry still held under the old digest would match NEW.ZIP in digest and size, 900 bytes
  // each; Verified drops it because the stamp of OLD.ZIP has changed.
  EXPECT_FALSE(check.Check(steps, 0));
}

TEST_F(ContentCheckTest, TheSameBytesLaterInOneRunAreACopyOfTheFirst) {
  std::vector<JournalStep> steps = {Pending("FIRST.ZIP", std::string(600, 'f')),
                                    Pending("SECOND.ZIP", std::string(600, 'f'))};
  ContentCheck check(*dos_, kit_, settings_);
  // No copy, so Check remembers the content under step 0 for later steps to be compared with.
  EXPECT_FALSE(check.Check(steps, 0));
  steps[0].checks = 0;
  check.Decided(0, steps[0]);
  std::optional<JournalStep> copy = check.Check(steps, 1);
  ASSERT_TRUE(copy);
  // Nothing has been moved into UL, so the match comes from the remembered content of step 0 and
  // the target is where that file will go.
  EXPECT_EQ(copy->target, "C:\\UL\\FIRST.ZIP");
  // One the run does not put in place after all (the tester refused it)
  // is none.
  JournalStep refused;
  // A default step receives no file, so Decided forgets the content of step 0 and the same bytes
  // in step 1 no longer have an original.
  check.Decided(0, refused);
  EXPECT_FALSE(check.Check(steps, 1));
}

}  // namespace
}  // namespace tovra
