/*
 * Checks how a target path yields its directory and how a run's own records are told from earlier
 * ones. The record test plays two runs over one data file: it counts the matches in the first
 * contents, replaces the file, then asks RecordsPresent what was added.
 */
#include "records/step_assessment.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bbs_tree.h"
#include "scratch_dir.h"

namespace tovra {
namespace {

TEST(StepAssessmentTest, TargetDirectories) {
  // A backslash, a slash and a drive colon each end the directory and stay part of it. A bare name
  // gives an empty one, which DirectoryThere takes as the current directory.
  static const struct {
    const char* target;
    const char* dir;
  } kCases[] = {
      {"C:\\BAD\\GAME.ZIP", "C:\\BAD\\"},
      {"C:/BAD/GAME.ZIP", "C:/BAD/"},
      {"C:BADGAME.ZIP", "C:"},
      {"BAD\\GAME.ZIP", "BAD\\"},
      {"GAME.ZIP", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(TargetDirectory(c.target), c.dir) << c.target;
}

// A run's records (and an admission's) are found by their identity
// anywhere in the data file, beyond those of the same identity that were
// there before it.
TEST(StepAssessmentTest, TheRunsRecordsAreThoseBeyondTheEarlierOnes) {
  // Size, date and day number are fixed, so identities differ here only by file name and uploader;
  // the description plays no part.
  auto record = [](const std::string& name, const std::string& description,
                   const std::string& uploader) {
    return UploadRecordBytes({.file_name = name,
                              .description = description,
                              .blocks = 8,
                              .uploader = uploader,
                              .date_text = "03/05/95",
                              .day_number = 3715});
  };
  const std::string old = record("OLD.ZIP", "Old", "John Smith");
  // Has the same identity as `game` below, so only the counts can tell the two apart.
  const std::string twin = record("GAME.ZIP", "Sent earlier the same day", "John Smith");
  const std::string others = record("GAME.ZIP", "?", "Arnold Anders");
  const std::string game = record("GAME.ZIP", "?", "John Smith");
  const std::string game_described = record("GAME.ZIP", "Typed since", "John Smith");
  const struct {
    const char* name;
    std::string before;  // the data file when the plan was made
    std::string now;     // and when the next run looks
    bool recorded;
  } kCases[] = {
      {"appended", old, old + game, true},
      {"not yet", old, old, false},
      {"described since", old, old + game_described, true},
      {"packed since, the run's record moved", old + others, others + game, true},
      {"every old record packed away", old + others, game, true},
      {"another uploader's of the name is none", old, old + others, false},
      {"a twin from before the run is none", twin, twin, false},
      {"a twin from before, and the run's", twin, twin + game, true},
      {"a twin from before, packed after the run's", old + twin, twin + game, true},
  };
  using Kind = JournalStep::Kind;
  // The kinds for which HasRecord is true; for the others nothing would be counted and Take would
  // give false.
  for (const Kind kind :
       {Kind::kMove, Kind::kRecord, Kind::kMoveUnlessTaken, Kind::kMoveElseErase, Kind::kAdmit}) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + ", step kind " + std::to_string(static_cast<int>(kind)));
      ScratchDir dir;
      dir.Write("UL/ULDIR.DAT", c.before);
      std::unique_ptr<Dos> dos = dir.MakeDos();
      JournalStep step;
      step.kind = kind;
      std::copy(game.begin(), game.end(), step.record.bytes.begin());
      JournalPlan plan;
      plan.uploads_path = "C:\\UL\\ULDIR.DAT";
      plan.steps = {step};
      {
        // Fills earlier_records from the old contents, and closes the file before it is rewritten.
        // In "a twin from before, and the run's" this notes 1; the new contents hold 2 matches, so
        // 2 - 1 leaves one record to take.
        UploadDirectoryFile uploads(*dos, plan.uploads_path);
        CountEarlierRecords(uploads, uploads.Count(), plan.steps);
        uploads.Close();
      }
      dir.Write("UL/ULDIR.DAT", c.now);
      RecordsPresent present(*dos, plan, OpenMode::kRead);
      // When every old record was packed away, 0 were noted and 1 is found, so the run's record
      // still counts although it now lies first in the file.
      EXPECT_EQ(present.Take(plan.steps[0].record), c.recorded);
      EXPECT_FALSE(present.Take(plan.steps[0].record));  // each found record answers once
    }
  }
}

}  // namespace
}  // namespace tovra
