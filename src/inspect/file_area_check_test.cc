/*
 * Runs the file area check on small node trees on disk and compares its findings with the damage
 * done to each tree. The fixture builds a node in good order before each test. A test then changes
 * files straight on the host, while the check sees them through dos_, which logs its calls and can
 * make a chosen one fail. The two tests that go through a table of spoiled trees put a clean copy
 * back before each case, so that one case's damage does not show in the next. Tree snapshots taken
 * before and after the check show that it changes nothing.
 */
#include "inspect/file_area_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bbs_tree.h"
#include "fault_dos.h"
#include "inspect/pending_journal.h"
#include "scratch_dir.h"

namespace tovra {
namespace {

using Counts = std::map<std::string, size_t>;

// The default day 3700 is the date 02/18/95, 15 days before the clock that SetUp sets. A test that
// passes another day leaves the date text as it is.
std::string Upload(std::string_view file, std::string_view description = "A file",
                   uint16_t day = 3700) {
  return UploadRecordBytes(
      {std::string(file), std::string(description), 10, "John Doe", "02/18/95", day});
}

// The kinds of finding that `f` holds, with their counts.
Counts KindsOf(const CheckFindings& f) {
  Counts counts = {{"config_problems", f.config_problems.size()},
                   {"file_problems", f.file_problems.size()},
                   {"unrecorded_files", f.unrecorded_files.size()},
                   {"missing_files", f.missing_files.size()},
                   {"duplicate_names", f.duplicate_names.size()},
                   {"partial_records", f.partial_records.size()},
                   {"waiting", f.waiting.size()},
                   {"left_in_hs_ul_dir", f.left_in_hs_ul_dir.size()},
                   {"pending_journal", f.pending_journal.size()},
                   {"sysop_log_problems", f.sysop_log_problems.size()}};
  // Kinds without a finding drop out, so a case lists only what it spoiled and {} stands for a
  // clean tree. A kind shows up in a case only when it has an entry in the map above.
  std::erase_if(counts, [](const auto& kv) { return kv.second == 0; });
  return counts;
}

// A node whose file area is in order: two records, their two files, an
// empty HS/Link directory, a sysop log of whole lines.
class FileAreaCheckTest : public ::testing::Test {
 public:  // the cases of a table call the helpers too
  void SetUp() override {
    WriteConfig(StandardConfig());
    Write("BBS/USERS.LST", UserRecordBytes({"JOHN DOE"}) + UserRecordBytes({"MARY ROE"}));
    Write("BBS/SYSOP.LOG", "Earlier line\r\n");
    Write("BBS/CALLER.LOG", "03/05/95 14:00 1 John Doe #0\r\n");
    Write("UL/ULDIR.DAT", Upload("A.ZIP") + Upload("B.ZIP"));
    Write("UL/A.ZIP", "a");
    Write("UL/B.ZIP", "b");
    // Empty, but it has to exist: without it the check reports HS_UL_DIR as naming no directory,
    // and no tree would be clean.
    std::filesystem::create_directories(dir_.Host("HSUP"));
    // A fixed clock keeps the ages in days the same on every run.
    dos_.SetNow({1995, 3, 5, 14, 5, 0});  // day 3715
  }

  void Write(const std::string& rel, const std::string& bytes) {
    WriteTreeFile(dir_.path(), rel, bytes);
  }
  void WriteConfig(const std::vector<std::pair<std::string, std::string>>& config) {
    std::vector<std::string> lines;
    for (const auto& [key, value] : config) lines.push_back(key + " = " + value);
    // The line ends must be CR LF. With LF ends the check reports that and looks at almost nothing
    // the settings name, so most tests would find too little.
    Write("DOOR/tovra.cfg", CrLfLines(lines));
  }
  // Starts from the standard settings each time, so a second call undoes the change of the first.
  // A key that the standard settings lack is passed over without a word.
  void SetConfig(const std::string& key, const std::string& value) {
    auto config = StandardConfig();
    for (auto& kv : config) {
      if (kv.first == key) kv.second = value;
    }
    WriteConfig(config);
  }

  // The order of these three matters: real_ is built on the path of dir_, and dos_ keeps working
  // through *real_. Members are made from top to bottom and destroyed in reverse.
  ScratchDir dir_;
  std::unique_ptr<Dos> real_ = MakePosixDos(BbsDosOptions(dir_.path()));
  FaultDos dos_{*real_};
};

TEST_F(FileAreaCheckTest, EachKindOfFindingInATreeOfItsOwn) {
  static const struct {
    const char* name;
    std::function<void(FileAreaCheckTest&)> spoil;
    Counts kinds;
  } cases[] = {
      {"clean", [](FileAreaCheckTest&) {}, {}},
      {"a file no record names",
       [](FileAreaCheckTest& t) { t.Write("UL/EXTRA.ZIP", "x"); },
       {{"unrecorded_files", 1}}},
      {"a record whose file is gone",
       [](FileAreaCheckTest& t) { std::filesystem::remove(t.dir_.Host("UL/B.ZIP")); },
       {{"missing_files", 1}}},
      {"a name on two records",
       [](FileAreaCheckTest& t) {
         // The third record differs from the first in case only. Names are compared folded, so the
         // two make one duplicate name, and a.zip is not missing, as A.ZIP is there.
         t.Write("UL/ULDIR.DAT", Upload("A.ZIP") + Upload("B.ZIP") + Upload("a.zip"));
       },
       {{"duplicate_names", 1}}},
      {"a partial record in the data file",
       [](FileAreaCheckTest& t) {
         // The tail is 5 bytes long: 2 * 147 + 5 = 299, which gives 2 whole records and a
         // remainder of 5. The whole records are still checked and match their files.
         t.Write("UL/ULDIR.DAT", Upload("A.ZIP") + Upload("B.ZIP") + "\x05PART");
       },
       {{"partial_records", 1}}},
      {"a partial record in the user list",
       [](FileAreaCheckTest& t) { t.Write("BBS/USERS.LST", UserRecordBytes({"JOHN DOE"}) + "x"); },
       {{"partial_records", 1}}},
      {"a record waiting for its description",
       [](FileAreaCheckTest& t) {
         t.Write("UL/ULDIR.DAT", Upload("A.ZIP") + Upload("B.ZIP", "?"));
       },
       {{"waiting", 1}}},
      {"a file left in HS_UL_DIR",
       [](FileAreaCheckTest& t) { t.Write("HSUP/LEFT.ZIP", "l"); },
       {{"left_in_hs_ul_dir", 1}}},
      {"a journal",
       [](FileAreaCheckTest& t) { t.Write("DOOR/.tovra/TOVRA.JNL", "steps"); },
       {{"pending_journal", 1}}},
      {"a journal of an earlier release, in the node directory",
       [](FileAreaCheckTest& t) { t.Write("DOOR/TOVRA.JNL", "steps"); },
       {{"pending_journal", 1}}},
      {"both",
       [](FileAreaCheckTest& t) {
         t.Write("DOOR/.tovra/TOVRA.JNL", "steps");
         t.Write("DOOR/TOVRA.JNL", "steps");
       },
       {{"pending_journal", 2}}},
      {"a sysop log without its last line end",
       [](FileAreaCheckTest& t) { t.Write("BBS/SYSOP.LOG", "Earlier line\r\nCut"); },
       {{"sysop_log_problems", 1}}},
      {"a sysop log with a Ctrl-Z",
       [](FileAreaCheckTest& t) { t.Write("BBS/SYSOP.LOG", "Earlier\x1a line\r\n"); },
       {{"sysop_log_problems", 1}}},
      {"directories are no files",
       [](FileAreaCheckTest& t) {
         // Both directories turn up in the listings as names without a record. The check drops
         // them only when it looks at each such name, so this case covers both the upload
         // directory and HS_UL_DIR.
         std::filesystem::create_directories(t.dir_.Host("UL/OLD"));
         std::filesystem::create_directories(t.dir_.Host("HSUP/TMP"));
       },
       {}},
  };
  // Beside the scratch tree and not in it, so that neither the check nor the snapshots meet the
  // copy.
  std::string clean = dir_.path() + ".clean";
  CopyTree(dir_.path(), clean);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The copy has to take away what the last case added as well as bring back what it removed; a
    // leftover EXTRA.ZIP would add a finding to every later case.
    CopyTree(clean, dir_.path());
    c.spoil(*this);
    // Taken after the spoiling, so that a difference later can come only from the check.
    TreeSnapshot before = SnapshotTree(dir_.path());
    CheckFindings f = CheckFileArea(dos_);
    EXPECT_EQ(KindsOf(f), c.kinds);
    // Ties the total to the kinds: Count() must be zero for the clean trees and for no other.
    EXPECT_EQ(f.Count() == 0, c.kinds.empty());
    EXPECT_EQ(SnapshotTree(dir_.path()), before);
  }
  std::filesystem::remove_all(clean);
}

TEST_F(FileAreaCheckTest, SaysWhatItChecked) {
  Write("UL/ULDIR.DAT", Upload("A.ZIP") + Upload("B.ZIP", "?", 3705));
  CheckFindings f = CheckFileArea(dos_);
  EXPECT_EQ(f.tag_ul_dir, "C:\\UL\\");
  EXPECT_EQ(f.data_file, "C:\\UL\\ULDIR.DAT");
  EXPECT_EQ(f.user_lst_path, "C:\\BBS\\USERS.LST");
  EXPECT_EQ(f.sysop_log_path, "C:\\BBS\\SYSOP.LOG");
  EXPECT_EQ(f.hs_ul_dir, "C:\\HSUP\\");
  EXPECT_TRUE(f.hs_ul_dir_listed);
  EXPECT_EQ(f.today, 3715);
  EXPECT_EQ(f.record_count, 2);
  EXPECT_EQ(f.upload_dir_names, 3);  // the data file counts here, though it is no finding
  EXPECT_EQ(f.hs_ul_dir_names, 0);
  ASSERT_EQ(f.waiting.size(), 1u);
  // The age comes from the record's day number: 3715 - 3705 = 10. The date text, still 02/18/95,
  // would give 15.
  EXPECT_EQ(f.waiting[0].days, 10);
  EXPECT_EQ(f.waiting[0].record.record.FileName(), "B.ZIP");
}

TEST_F(FileAreaCheckTest, OpensForReadingOnlyAndListsEachDirectoryOnce) {
  std::string data;
  // None of these 2000 files exists, so all the records are missing files, while A.ZIP and B.ZIP
  // have lost their records. Those two make the check ask whether a name is a directory, which
  // must not cost another listing.
  for (int i = 0; i < 2000; ++i) data += Upload("F" + std::to_string(i) + ".ZIP");
  Write("UL/ULDIR.DAT", data);
  Write("DOOR/.tovra/TOVRA.JNL", "j");
  Write("HSUP/LEFT.ZIP", "l");
  TreeSnapshot before = SnapshotTree(dir_.path());
  CheckFindings f = CheckFileArea(dos_);
  EXPECT_EQ(f.missing_files.size(), 2000u);
  std::map<std::string, int> listed;
  std::map<std::string, int> opened;
  // The limit below works out to 5: 2002 * 147 = 294294, divided by 65389 is 4, plus 1. One record
  // is taken off the 64 KiB because a block of whole records may fall short by up to that much.
  // Reading record by record would take 2000 reads.
  int data_reads = 0;
  for (const DosCall& call : dos_.log()) {
    SCOPED_TRACE(call.ToString());
    switch (call.op) {
      case DosOp::kOpen:
        EXPECT_EQ(call.mode, OpenMode::kRead);
        ++opened[call.path];
        break;
      case DosOp::kListDirectory:
        ++listed[call.path];
        break;
      case DosOp::kRead:
        data_reads += call.path == "C:\\UL\\ULDIR.DAT";
        break;
      case DosOp::kSize:
      case DosOp::kSeek:
      case DosOp::kClose:
      case DosOp::kFileExists:
      case DosOp::kDirectoryId:
        break;
      default:
        // Any call not listed above fails the test, so a new kind of call in the check must be
        // added here, and only if it changes nothing.
        ADD_FAILURE() << "not a reading call";
    }
  }
  // Whole maps are compared, so an extra directory or file fails the test just as a second listing
  // or opening does.
  EXPECT_EQ(listed, (std::map<std::string, int>{{"C:\\UL\\", 1}, {"C:\\HSUP\\", 1}}));
  EXPECT_EQ(opened, (std::map<std::string, int>{{"tovra.cfg", 1},
                                                {"C:\\UL\\ULDIR.DAT", 1},
                                                {"C:\\BBS\\USERS.LST", 1},
                                                {"C:\\BBS\\SYSOP.LOG", 1},
                                                {".tovra\\TOVRA.JNL", 1}}));
  // 2002 records of 147 bytes in reads of about 64 KiB.
  EXPECT_LE(data_reads, 2002 * 147 / (64 * 1024 - 147) + 1);
  EXPECT_EQ(SnapshotTree(dir_.path()), before);
}

TEST_F(FileAreaCheckTest, AFailedCallIsAFindingNeverAStop) {
  CheckFileArea(dos_);
  // The clean run tells how many calls there are to fail. As the check changes nothing, each later
  // run makes the same calls up to the failing one.
  int64_t calls = dos_.operations();
  ASSERT_GT(calls, 10);
  for (int64_t n = 1; n <= calls; ++n) {
    SCOPED_TRACE(n);
    dos_.ClearFaults();
    dos_.FailAt(n, kDeviceError);
    CheckFindings f;
    EXPECT_EQ(RunTimeErrorOf([&] { f = CheckFileArea(dos_); }), 0);
    // Exactly one: the parts after the failed one still run, but must not report the same file
    // again.
    ASSERT_EQ(f.file_problems.size(), 1u);
    const FileProblem& p = f.file_problems[0];
    EXPECT_EQ(p.kind, FileProblem::Kind::kStopped);
    EXPECT_EQ(p.error, kDeviceError);
    // The text must begin with the error itself, as the check cuts off the separator that follows
    // the program's name, left empty there.
    EXPECT_TRUE(p.detail.starts_with("error 162 (device error)")) << p.detail;
  }
}

TEST_F(FileAreaCheckTest, AMissingFileIsTheDoorsStop) {
  static const struct {
    const char* name;
    const char* remove;
    const char* key;
    const char* file;
    int error;
  } cases[] = {
      {"no tovra.cfg", "DOOR/tovra.cfg", "", "tovra.cfg", 0},  // the door does nothing
      {"no data file", "UL/ULDIR.DAT", "ULDIR_DAT", "C:\\UL\\ULDIR.DAT", kFileNotFound},
      {"no user list", "BBS/USERS.LST", "USER_LST_PATH", "C:\\BBS\\USERS.LST", kFileNotFound},
      {"no sysop log", "BBS/SYSOP.LOG", "SYSOP_LOG_PATH", "C:\\BBS\\SYSOP.LOG", kFileNotFound},
      {"no caller log", "BBS/CALLER.LOG", "CALLER_LOG_PATH", "C:\\BBS\\CALLER.LOG", kFileNotFound},
      {"no directory of the user list", "BBS", "USER_LST_PATH", "C:\\BBS\\USERS.LST",
       kPathNotFound},
  };
  std::string clean = dir_.path() + ".clean";
  CopyTree(dir_.path(), clean);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CopyTree(clean, dir_.path());
    std::filesystem::remove_all(dir_.Host(c.remove));
    CheckFindings f;
    EXPECT_EQ(RunTimeErrorOf([&] { f = CheckFileArea(dos_); }), 0);
    // Looked up by key, because removing all of BBS yields a problem for each file the settings
    // name in it, not only for the user list.
    auto named = std::find_if(f.file_problems.begin(), f.file_problems.end(),
                              [&](const FileProblem& p) { return p.key == c.key; });
    ASSERT_NE(named, f.file_problems.end());
    const FileProblem& p = *named;
    EXPECT_EQ(p.kind,
              c.error == kPathNotFound ? FileProblem::Kind::kNoPath : FileProblem::Kind::kMissing);
    EXPECT_EQ(p.key, c.key);
    EXPECT_EQ(p.file, c.file);
    EXPECT_EQ(p.error, c.error);
  }
  // A directory that tovra.cfg names and that is not there is its finding.
  for (const char* dir : {"UL", "HSUP"}) {
    SCOPED_TRACE(dir);
    CopyTree(clean, dir_.path());
    std::filesystem::remove_all(dir_.Host(dir));
    CheckFindings f = CheckFileArea(dos_);
    ASSERT_EQ(f.config_problems.size(), 1u);
    EXPECT_EQ(f.config_problems[0].kind, ConfigProblem::Kind::kNoDirectory);
    EXPECT_EQ(f.config_problems[0].key, std::string(dir) == "UL" ? "TAG_UL_DIR" : "HS_UL_DIR");
    // Without UL there is no upload area to check. Without HSUP only the look into HS_UL_DIR is
    // left out.
    EXPECT_EQ(f.upload_area_checked, std::string(dir) != "UL");
  }
  std::filesystem::remove_all(clean);
}

TEST_F(FileAreaCheckTest, HsUlDirThatIsTheUploadDirectoryIsNotListedAgain) {
  Write("UL/EXTRA.ZIP", "x");
  for (const char* hs : {"C:\\UL\\", "c:/ul/", ""}) {
    SCOPED_TRACE(hs);
    SetConfig("HS_UL_DIR", hs);
    // The log would otherwise still hold the listings of the earlier rounds, and the count below
    // would grow with each.
    dos_.ClearLog();
    CheckFindings f = CheckFileArea(dos_);
    EXPECT_FALSE(f.hs_ul_dir_listed);
    // EXTRA.ZIP, once; an empty HS_UL_DIR is a key not set too.
    Counts want = {{"unrecorded_files", 1}};
    if (*hs == '\0') want["config_problems"] = 1;
    EXPECT_EQ(KindsOf(f), want);
    int listings = 0;
    for (const DosCall& call : dos_.log()) listings += call.op == DosOp::kListDirectory;
    EXPECT_EQ(listings, 1);
  }
}

TEST_F(FileAreaCheckTest, TagUlDirWithoutItsSeparatorIsAPrefix) {
  // The door would keep C:\ULULDIR.DAT and move A.ZIP to C:\ULA.ZIP.
  SetConfig("TAG_UL_DIR", "C:\\UL");
  Write("ULULDIR.DAT", Upload("A.ZIP") + Upload("GONE.ZIP"));
  Write("ULA.ZIP", "a");
  Write("ulEXTRA.ZIP", "x");
  Write("OTHER.ZIP", "o");
  CheckFindings f = CheckFileArea(dos_);
  EXPECT_EQ(f.data_file, "C:\\ULULDIR.DAT");
  EXPECT_EQ(f.unrecorded_files, std::vector<std::string>{"EXTRA.ZIP"});
  ASSERT_EQ(f.missing_files.size(), 1u);
  EXPECT_EQ(f.missing_files[0].record.FileName(), "GONE.ZIP");
}

}  // namespace
}  // namespace tovra
