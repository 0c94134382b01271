/*
 * Fills CheckFindings by hand, with no directory or record file behind them, and checks the two
 * texts made from them. Settings gives the state with nothing found and EveryKind adds entries to
 * it; the tests take one of these or first change a few fields. The table is compared as exact
 * text or searched for lines, while the JSON is mostly parsed back and compared by value.
 */
#include "inspect/check_report.h"

#include <gtest/gtest.h>

#include <string>

#include "inspect/json_layout.h"

namespace tovra {
namespace {

// The date text is the same whatever day is given, so a row can show 02/18/95 beside 3700 or 3705:
// neither is worked out from the other. The description is set but appears in no expected text.
UploadRecord Record(std::string_view file, std::string_view uploader, uint16_t day) {
  UploadRecord r;
  r.SetFileName(file);
  r.SetDescription("?");
  r.SetUploader(uploader);
  r.SetDateText("02/18/95");
  r.SetDayNumber(day);
  return r;
}

CheckFindings Settings() {
  CheckFindings f;
  f.tag_ul_dir = "C:\\UL\\";
  f.uldir_dat = "ULDIR.DAT";
  // Given whole, not joined from the two fields above, so a test that changes tag_ul_dir still
  // expects this path in the last line.
  f.data_file = "C:\\UL\\ULDIR.DAT";
  f.user_lst_path = "C:\\BBS\\USERS.LST";
  f.sysop_log_path = "C:\\BBS\\SYSOP.LOG";
  f.hs_ul_dir = "C:\\HSUP\\";
  f.hs_ul_dir_listed = true;
  f.today = 3715;
  f.record_count = 12;
  f.upload_dir_names = 11;
  f.hs_ul_dir_names = 1;
  return f;
}

// One finding of each kind.
CheckFindings EveryKind() {
  // The entries add up to the 10 findings that the tests expect: two unrecorded files, two sysop
  // log problems and one of each of the six other kinds filled here. A.ZIP counts once, though
  // three records carry it.
  CheckFindings f = Settings();
  f.unrecorded_files = {"EXTRA.ZIP", "n\x1b[2J\x81.txt"};
  f.missing_files = {{3, Record("GONE.ZIP", "John Doe", 3700)}};
  f.duplicate_names = {{"A.ZIP", {1, 4, 10}}};
  // Twelve whole records and 5 bytes over: 12 * 147 + 5 = 1769. Only the length and the record
  // size go in; the 5 is worked out when the report is written.
  f.partial_records = {{"C:\\UL\\ULDIR.DAT", "uploads", 12 * 147 + 5, 147}};
  // The 10 days are 3715 - 3705, today less the record's day, entered by hand: change them
  // together.
  f.waiting = {{{7, Record("NEW.ZIP", "J\x81rgen M\x94ller", 3705)}, 10}};
  f.left_in_hs_ul_dir = {"LEFT.ZIP"};
  f.pending_journal = {{"TOVRA.JNL", {}}};
  f.sysop_log_problems = {{SysopLogProblem::Kind::kNoLineEnd, 1240, 0},
                          {SysopLogProblem::Kind::kCtrlZ, 1240, 1234}};
  return f;
}

TEST(CheckReportTest, TableGroupsTheFindingsByKind) {
  // Without UTF-8, byte 0x81 falls in the range 128 to 159 and shows as "?", while ESC is written
  // out as four characters. Number columns are aligned right, and a row ends without trailing
  // spaces even when its last cell is empty, as for TOVRA.JNL.
  EXPECT_EQ(FormatCheckTable(EveryKind(), false),
            "Files in the upload directory that no record names (2): C:\\UL\\\n"
            "File\n"
            "EXTRA.ZIP\n"
            "n\\x1b[2J?.txt\n"
            "\n"
            "Records whose file is not in the upload directory (1): C:\\UL\\ULDIR.DAT\n"
            "Index  FileName  Uploader  DateText  DayNumber\n"
            "    3  GONE.ZIP  John Doe  02/18/95       3700\n"
            "\n"
            "File names that more than one record carries (1): C:\\UL\\ULDIR.DAT\n"
            "FileName  Records  Indexes\n"
            "A.ZIP           3  1 4 10\n"
            "\n"
            "Partial records at the end of a record file (1)\n"
            "File             Length  RecordSize  PartialBytes\n"
            "C:\\UL\\ULDIR.DAT    1769         147             5\n"
            "\n"
            "Records waiting for a description (1): C:\\UL\\ULDIR.DAT\n"
            "Index  FileName  Uploader       DateText  DayNumber  Days\n"
            "    7  NEW.ZIP   J?rgen M?ller  02/18/95       3705    10\n"
            "\n"
            "Files left in HS_UL_DIR (1): C:\\HSUP\\\n"
            "File\n"
            "LEFT.ZIP\n"
            "\n"
            "Journal of a stopped run, for the next run on this node (1)\n"
            "File       The next run completes\n"
            "TOVRA.JNL\n"
            "\n"
            "Sysop log (2): C:\\BBS\\SYSOP.LOG\n"
            "Problem\n"
            "no CR LF at its end: the next line joins its last one\n"
            "a Ctrl-Z at byte 1234 of 1240: the next run cuts the log there\n"
            "\n"
            "10 findings in 12 records of C:\\UL\\ULDIR.DAT, 11 names in C:\\UL\\ and 1 name in "
            "C:\\HSUP\\.\n");
}

TEST(CheckReportTest, TableOfACleanTreeIsOneLine) {
  CheckFindings f = Settings();
  EXPECT_EQ(FormatCheckTable(f, false),
            "Nothing found in 12 records of C:\\UL\\ULDIR.DAT, 11 names in C:\\UL\\ and 1 name in "
            "C:\\HSUP\\.\n");
  // The name is still set here, so the report explains the unlisted directory as being the upload
  // directory; once the name is cleared below, the other reason takes over. The flag stays false
  // for the rest of the test.
  f.hs_ul_dir_listed = false;
  EXPECT_NE(FormatCheckTable(f, false).find("(HS_UL_DIR is the upload directory)"),
            std::string::npos);
  f.hs_ul_dir.clear();
  EXPECT_NE(FormatCheckTable(f, false).find("(HS_UL_DIR is not set)"), std::string::npos);
  f.record_count = 1;
  f.tag_ul_dir = "C:\\U\x01L\\";  // a control character of tovra.cfg shown as "?"
  EXPECT_EQ(FormatCheckTable(f, false),
            "Nothing found in 1 record of C:\\UL\\ULDIR.DAT, 11 names in C:\\U?L\\ (HS_UL_DIR is "
            "not set).\n");
}

TEST(CheckReportTest, KindsListedInPartSayHowManyThereAre) {
  CheckFindings f = Settings();
  f.missing_files = {{3, Record("GONE.ZIP", "John Doe", 3700)}};
  // A count above the list's size means that the list holds only a part: the title gives 25000 and
  // says how many are listed. The total is 25000 + 2 = 25002; the 300 records of A.ZIP do not
  // enter it.
  f.missing_file_count = 25000;
  f.duplicate_names = {{"A.ZIP", {1, 4}, 300}};
  f.duplicate_name_count = 2;
  f.run_in_progress = true;
  std::string table = FormatCheckTable(f, false);
  EXPECT_NE(table.find("Records whose file is not in the upload directory (25000, the first 1 "
                       "listed): C:\\UL\\ULDIR.DAT\n"),
            std::string::npos)
      << table;
  EXPECT_NE(table.find("A.ZIP         300  1 4 ...\n"), std::string::npos) << table;
  EXPECT_NE(table.find("\nA run of the door is working in this node directory now"),
            std::string::npos);
  EXPECT_NE(table.find("25002 findings in 12 records"), std::string::npos) << table;
  Json doc = Json::parse(FormatCheckJson(f));
  EXPECT_EQ(doc["finding_count"], 25002);
  EXPECT_EQ(doc["missing_file_count"], 25000);
  EXPECT_EQ(doc["duplicate_name_count"], 2);
  EXPECT_EQ(doc["duplicate_names"][0]["records"], 300);
  EXPECT_EQ(doc["waiting_count"], 0);
  EXPECT_EQ(doc["run_in_progress"], true);
}

TEST(CheckReportTest, TableOnAUtf8TerminalShowsTheGlyphs) {
  std::string table = FormatCheckTable(EveryKind(), true);
  EXPECT_NE(table.find("J\xc3\xbcrgen M\xc3\xb6ller  02/18/95"), std::string::npos);
  EXPECT_NE(table.find("n\\x1b[2J\xc3\xbc.txt"), std::string::npos);
}

TEST(CheckReportTest, JsonHoldsEveryKindAndParsesBack) {
  Json doc = Json::parse(FormatCheckJson(EveryKind()));
  EXPECT_EQ(doc["TAG_UL_DIR"], "C:\\UL\\");
  EXPECT_EQ(doc["data_file"], "C:\\UL\\ULDIR.DAT");
  EXPECT_EQ(doc["hs_ul_dir_listed"], true);
  EXPECT_EQ(doc["today"], 3715);
  EXPECT_EQ(doc["record_count"], 12);
  EXPECT_EQ(doc["finding_count"], 10);
  // Parsing undoes the JSON escape, so the name holds a real ESC, not the table's spelled-out one;
  // the hex field keeps the raw 81 that the name carries as two UTF-8 bytes.
  EXPECT_EQ(doc["unrecorded_files"][1]["name"], "n\x1b[2J\xc3\xbc.txt");
  EXPECT_EQ(doc["unrecorded_files"][1]["name_hex"], "6e1b5b324a812e747874");
  EXPECT_EQ(doc["missing_files"][0],
            Json::parse(R"({"index": 3, "FileName": "GONE.ZIP", "FileName_hex": "474f4e452e5a4950",
                "Uploader": "John Doe", "Uploader_hex": "4a6f686e20446f65", "DateText": "02/18/95",
                "DateText_hex": "30322f31382f3935", "DayNumber": 3700})"));
  EXPECT_EQ(doc["duplicate_names"][0]["indexes"], Json::parse("[1, 4, 10]"));
  EXPECT_EQ(doc["partial_records"][0],
            Json::parse(R"({"file": "C:\\UL\\ULDIR.DAT", "kind": "uploads", "length": 1769,
                "record_size": 147, "partial_bytes": 5})"));
  EXPECT_EQ(doc["waiting"][0]["Uploader"], "J\xc3\xbcrgen M\xc3\xb6ller");
  EXPECT_EQ(doc["waiting"][0]["days"], 10);
  EXPECT_EQ(doc["left_in_hs_ul_dir"][0]["name"], "LEFT.ZIP");
  EXPECT_EQ(doc["pending_journal"][0], Json::parse(R"({"file": "TOVRA.JNL", "steps": []})"));
  EXPECT_EQ(doc["sysop_log_problems"], Json::parse(R"([{"problem": "no_line_end", "length": 1240},
                {"problem": "ctrl_z", "length": 1240, "offset": 1234}])"));
}

TEST(CheckReportTest, JsonOfACleanTreeHasEveryKindEmpty) {
  std::string text = FormatCheckJson(Settings());
  Json doc = Json::parse(text);
  EXPECT_EQ(doc["finding_count"], 0);
  for (const char* kind :
       {"unrecorded_files", "missing_files", "duplicate_names", "partial_records", "waiting",
        "left_in_hs_ul_dir", "pending_journal", "sysop_log_problems"}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(doc[kind], Json::array());
    // Parsing drops white space, so the raw text is searched as well: it pins the indent of two
    // spaces and the empty array on its key's line.
    EXPECT_NE(text.find(std::string("  \"") + kind + "\": []"), std::string::npos);
  }
}

}  // namespace
}  // namespace tovra
