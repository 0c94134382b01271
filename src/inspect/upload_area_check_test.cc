/*
 * Runs UploadAreaCheck over made-up directories and record lists and compares the lists and counts
 * it leaves in CheckFindings. Record() builds a record, Check() feeds a whole list to one check in
 * file order and then calls Finish(), and CheckInParts() repeats that for each NamePart into one
 * CheckFindings. A record's index is its place in the vector, so the expected numbers can be read
 * off the lists. The later tests are about size: many batches, a table that must grow, lists cut
 * at kMostListed, and a part with too many names.
 */
#include "inspect/upload_area_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tovra {
namespace {

using Names = std::vector<std::string>;
using Indexes = std::vector<int64_t>;

// The default description is not the waiting mark "?", so tests about names get no waiting
// findings by accident.
UploadRecord Record(std::string_view file, std::string_view description = "Done",
                    uint16_t day = 3700) {
  UploadRecord r;
  r.SetFileName(file);
  r.SetDescription(description);
  r.SetUploader("John Doe");
  r.SetDateText("02/18/95");
  r.SetDayNumber(day);
  return r;
}

// Uses the default NamePart, one part that takes every name. Add() may leave records waiting for
// their batch, so the findings are read only after Finish().
CheckFindings Check(const Names& files, const std::vector<UploadRecord>& records,
                    uint16_t today = 3715) {
  UploadAreaCheck check(files, today);
  for (size_t i = 0; i < records.size(); ++i) check.Add(static_cast<int64_t>(i), records[i]);
  CheckFindings f;
  check.Finish(f);
  return f;
}

Indexes IndexesOf(const std::vector<RecordRef>& refs) {
  Indexes out;
  for (const RecordRef& r : refs) out.push_back(r.index);
  return out;
}

TEST(UploadAreaCheckTest, MatchesNamesWithTheirLettersFolded) {
  // "Two spellings" has two files that fold to one key, so a single record covers both. The long
  // name has 13 letters, one more than a key holds, and stays unrecorded although its first 12
  // match a record. "[" and "{" lie 32 apart, as a capital and its small letter do, yet must not
  // fold.
  static const struct {
    const char* name;
    Names files;
    std::vector<std::string> records;
    Names unrecorded;
    Indexes missing;
  } cases[] = {
      {"all there", {"A.ZIP", "B.ZIP"}, {"A.ZIP", "B.ZIP"}, {}, {}},
      {"letters folded", {"a.zip", "B.Zip"}, {"A.ZIP", "b.zIP"}, {}, {}},
      {"a file no record names", {"A.ZIP", "X.ZIP"}, {"A.ZIP"}, {"X.ZIP"}, {}},
      {"a record whose file is gone", {"A.ZIP"}, {"A.ZIP", "GONE.ZIP"}, {}, {1}},
      {"two spellings of one name", {"A.ZIP", "a.zip"}, {"A.ZIP"}, {}, {}},
      {"a name longer than a FileName",
       {"ABCDEFGHIJKLM", "ABCDEFGHIJKL"},
       {"ABCDEFGHIJKL"},
       {"ABCDEFGHIJKLM"},
       {}},
      {"only the letters A to Z fold",
       {"\x81.ZIP", "[.ZIP"},
       {"\x9a.ZIP", "{.ZIP"},
       {"[.ZIP", "\x81.ZIP"},
       {0, 1}},
      {"an empty FileName", {"A.ZIP"}, {"", "A.ZIP"}, {}, {0}},
      {"nothing at all", {}, {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<UploadRecord> records;
    for (const std::string& name : c.records) records.push_back(Record(name));
    CheckFindings f = Check(c.files, records);
    // Some rows give their files out of byte order, so both sides are sorted: this test says
    // nothing about order, the next one does.
    Names sorted_unrecorded = c.unrecorded;
    std::sort(sorted_unrecorded.begin(), sorted_unrecorded.end());
    Names got = f.unrecorded_files;
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, sorted_unrecorded);
    EXPECT_EQ(IndexesOf(f.missing_files), c.missing);
    // No row has two records whose names fold alike.
    EXPECT_TRUE(f.duplicate_names.empty());
  }
}

TEST(UploadAreaCheckTest, KeepsTheOrderOfTheDirectoryAndOfTheFile) {
  CheckFindings f =
      Check({"C.ZIP", "M.ZIP", "X.ZIP"}, {Record("Q.ZIP"), Record("M.ZIP"), Record("B.ZIP")});
  EXPECT_EQ(f.unrecorded_files, (Names{"C.ZIP", "X.ZIP"}));
  // Q.ZIP comes before B.ZIP because missing records keep the order of the data file, not that of
  // their names.
  EXPECT_EQ(IndexesOf(f.missing_files), (Indexes{0, 2}));
  EXPECT_EQ(f.missing_files[0].record.FileName(), "Q.ZIP");
  EXPECT_EQ(f.missing_files[0].record.Uploader(), "John Doe");
}

TEST(UploadAreaCheckTest, FindsNamesThatMoreThanOneRecordCarries) {
  // The first repeats are at index 2 (A), 4 (B) and 7 (GONE), which sets the order of the
  // findings; C.ZIP, carried once, gives none.
  std::vector<UploadRecord> records = {Record("A.ZIP"),    Record("b.zip"),   Record("a.zip"),
                                       Record("C.ZIP"),    Record("B.ZIP"),   Record("A.ZIP"),
                                       Record("GONE.ZIP"), Record("gone.zip")};
  CheckFindings f = Check({"A.ZIP", "B.ZIP", "C.ZIP"}, records);
  ASSERT_EQ(f.duplicate_names.size(), 3u);
  // In the order of their first repeat, spelled as their first record.
  EXPECT_EQ(f.duplicate_names[0].file_name, "A.ZIP");
  EXPECT_EQ(f.duplicate_names[0].indexes, (Indexes{0, 2, 5}));
  EXPECT_EQ(f.duplicate_names[1].file_name, "b.zip");
  EXPECT_EQ(f.duplicate_names[1].indexes, (Indexes{1, 4}));
  EXPECT_EQ(f.duplicate_names[2].file_name, "GONE.ZIP");
  EXPECT_EQ(f.duplicate_names[2].indexes, (Indexes{6, 7}));
  // The findings are independent: both records of GONE.ZIP are missing as well as duplicates.
  EXPECT_EQ(IndexesOf(f.missing_files), (Indexes{6, 7}));
}

TEST(UploadAreaCheckTest, TellsTheAgeOfRecordsWaitingForADescription) {
  std::vector<UploadRecord> records = {Record("A.ZIP", "?", 3700),  Record("B.ZIP", "? ", 3700),
                                       Record("C.ZIP", "??", 3700), Record("D.ZIP", "?", 3715),
                                       Record("E.ZIP", "?", 3720),  Record("F.ZIP", "", 3700)};
  CheckFindings f = Check({"A.ZIP", "B.ZIP", "C.ZIP", "D.ZIP", "E.ZIP", "F.ZIP"}, records, 3715);
  ASSERT_EQ(f.waiting.size(), 3u);
  EXPECT_EQ(f.waiting[0].record.index, 0);
  // Today's day number less the record's: 3715 - 3700. The difference has to be signed, or the
  // record of day 3720 would show a huge age instead of -5.
  EXPECT_EQ(f.waiting[0].days, 15);
  EXPECT_EQ(f.waiting[1].days, 0);
  EXPECT_EQ(f.waiting[2].days, -5);  // dated after today
}

TEST(UploadAreaCheckTest, ManyNamesInManyBatches) {
  Names files;
  std::vector<UploadRecord> records;
  for (int i = 0; i < 5000; ++i) {
    files.push_back("F" + std::to_string(10000 + i) + ".ZIP");
    // Leaves out i = 0, 7, 14 up to 4998, which is 715 files without a record; the small "f" makes
    // every match depend on folding.
    if (i % 7 != 0) records.push_back(Record("f" + std::to_string(10000 + i) + ".zip"));
  }
  // Repeats the name of record 0. It is record 4285 of 4286, and 4286 is 133 batches of 32 and 30
  // over, so the repeat is found only if the last, partly filled batch is looked up too.
  records.push_back(Record("F10001.ZIP"));
  CheckFindings f = Check(files, records);
  EXPECT_EQ(f.unrecorded_files.size(), 715u);  // every seventh of 5000
  EXPECT_EQ(f.unrecorded_files.front(), "F10000.ZIP");
  EXPECT_TRUE(f.missing_files.empty());
  ASSERT_EQ(f.duplicate_names.size(), 1u);
  EXPECT_EQ(f.duplicate_names[0].indexes, (Indexes{0, static_cast<int64_t>(records.size()) - 1}));
}

// Files and records share no name, so the table must take 6000 names, twice the number of files.
// Growing must keep the slots already taken: the last record repeats record 0, and a lost slot
// would hide that.
TEST(UploadAreaCheckTest, MakesRoomWhenTheFilesAndTheRecordsBearOtherNames) {
  Names files;
  std::vector<UploadRecord> records;
  for (int i = 0; i < 3000; ++i) {
    files.push_back("F" + std::to_string(10000 + i) + ".ZIP");
    records.push_back(Record("R" + std::to_string(10000 + i) + ".ZIP"));
  }
  records.push_back(Record("R10000.ZIP"));
  CheckFindings f = Check(files, records);
  EXPECT_EQ(f.unrecorded_files, files);
  // The repeated record counts as missing too: 3000 + 1.
  EXPECT_EQ(f.missing_files.size(), 3001u);
  ASSERT_EQ(f.duplicate_names.size(), 1u);
  EXPECT_EQ(f.duplicate_names[0].indexes, (Indexes{0, 3000}));
}

TEST(UploadAreaCheckTest, ListsTheFirstFindingsOfAKindAndCountsTheRest) {
  const int64_t n = static_cast<int64_t>(kMostListed) + 5;
  UploadAreaCheck check({"A.ZIP"}, 3715);
  // Every record carries the same absent name and waits, so each is one missing and one waiting
  // finding, while all of them together are one duplicate name.
  for (int64_t i = 0; i < n; ++i) check.Add(i, Record("GONE.ZIP", "?"));
  CheckFindings f;
  check.Finish(f);
  EXPECT_EQ(f.missing_files.size(), kMostListed);
  // The cut keeps the first findings and drops the later ones.
  EXPECT_EQ(f.missing_files.back().index, static_cast<int64_t>(kMostListed) - 1);
  EXPECT_EQ(f.MissingFiles(), n);
  EXPECT_EQ(f.waiting.size(), kMostListed);
  EXPECT_EQ(f.Waiting(), n);
  ASSERT_EQ(f.duplicate_names.size(), 1u);
  // The indexes within one duplicate name have a limit of their own; Records() still counts them
  // all.
  EXPECT_EQ(f.duplicate_names[0].indexes.size(), kMostIndexesListed);
  EXPECT_EQ(f.duplicate_names[0].Records(), n);
  EXPECT_EQ(f.Count(), 1 + 2 * n + 1);  // A.ZIP, the missing and waiting records, the name
}

// The findings of a check of `parts` parts, each over every record.
CheckFindings CheckInParts(const Names& files, const std::vector<UploadRecord>& records,
                           size_t parts) {
  // Shared by all parts, since Finish() merges each part's findings into those already there.
  CheckFindings f;
  for (size_t p = 0; p < parts; ++p) {
    UploadAreaCheck check(files, 3715, {p, parts});
    for (size_t i = 0; i < records.size(); ++i) check.Add(static_cast<int64_t>(i), records[i]);
    // A full part has incomplete findings, and comparing them would mean nothing.
    EXPECT_FALSE(check.Full());
    check.Finish(f);
  }
  return f;
}

TEST(UploadAreaCheckTest, ACheckInPartsFindsWhatOneCheckFinds) {
  Names files;
  std::vector<UploadRecord> records;
  for (int i = 0; i < 3000; ++i) {
    files.push_back("F" + std::to_string(10000 + i * 3) + ".ZIP");
    // File numbers go up by 3 and record numbers by 2, so some names match and both sides have
    // names left over. Every fifth record waits.
    records.push_back(Record("f" + std::to_string(10000 + i * 2) + ".zip", i % 5 ? "Done" : "?"));
  }
  // The 20 even numbers repeat earlier records and give the duplicates; the odd ones are new
  // names.
  for (int i = 0; i < 40; ++i) records.push_back(Record("F" + std::to_string(10000 + i) + ".ZIP"));
  // Too long for a key, yet the parts together must report it exactly once, as the single check
  // does.
  files.push_back("A-NAME-TOO-LONG.ZIP");
  std::sort(files.begin(), files.end());  // in byte order, as a directory is listed
  CheckFindings one = CheckInParts(files, records, 1);
  // With fewer than two duplicates the comparison below could not show a wrong order.
  ASSERT_GT(one.duplicate_names.size(), 1u);
  for (size_t parts : {2, 3, 7}) {
    SCOPED_TRACE(parts);
    CheckFindings f = CheckInParts(files, records, parts);
    EXPECT_EQ(f.unrecorded_files, one.unrecorded_files);
    EXPECT_EQ(IndexesOf(f.missing_files), IndexesOf(one.missing_files));
    EXPECT_EQ(f.MissingFiles(), one.MissingFiles());
    ASSERT_EQ(f.duplicate_names.size(), one.duplicate_names.size());
    for (size_t i = 0; i < f.duplicate_names.size(); ++i) {
      EXPECT_EQ(f.duplicate_names[i].file_name, one.duplicate_names[i].file_name);
      EXPECT_EQ(f.duplicate_names[i].indexes, one.duplicate_names[i].indexes);
    }
    ASSERT_EQ(f.waiting.size(), one.waiting.size());
    for (size_t i = 0; i < f.waiting.size(); ++i) {
      EXPECT_EQ(f.waiting[i].record.index, one.waiting[i].record.index);
    }
  }
}

TEST(UploadAreaCheckTest, APartOfMoreNamesThanItHoldsIsFull) {
  // 262144 + 1 different names, one more than a check holds.
  const int64_t names = static_cast<int64_t>(UploadAreaCheck::kMostNames) + 1;
  std::vector<UploadRecord> records;
  for (int64_t i = 0; i < names; ++i) records.push_back(Record("N" + std::to_string(i)));
  UploadAreaCheck one({}, 3715);
  for (int64_t i = 0; i < names; ++i) one.Add(i, records[static_cast<size_t>(i)]);
  // The findings of a full check are incomplete and are not looked at. Finish() still has to run
  // before Full() is asked: the one name too many is alone in its batch, as 262144 is a multiple
  // of 32.
  CheckFindings ignored;
  one.Finish(ignored);
  EXPECT_TRUE(one.Full());
  const size_t parts = UploadAreaCheck::PartsFor(names);
  EXPECT_GT(parts, 1u);
  CheckFindings f = CheckInParts({}, records, parts);
  EXPECT_EQ(f.MissingFiles(), names);
  EXPECT_EQ(f.missing_files.size(), kMostListed);
  // The listed records come from several parts, yet must be the first of the whole file.
  EXPECT_EQ(f.missing_files.back().index, static_cast<int64_t>(kMostListed) - 1);
}

}  // namespace
}  // namespace tovra
