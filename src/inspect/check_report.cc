/*
 * Turns the findings of a check into text in one of two forms: a report of titled tables, or a
 * JSON document. TableReport builds the first by running its section methods in a fixed order, all
 * appending to one string, and ends with a summary line; FormatCheckJson writes the single values
 * and then a list for each kind of finding. Both take their totals from the same counting methods
 * of CheckFindings, so the numbers agree even where a list holds the first findings alone. The
 * ProblemName functions supply the identifiers for JSON and the ProblemText functions the
 * sentences for the tables, so a new kind of config, file or index problem needs a case in both.
 */
#include "inspect/check_report.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "dos/dos_path.h"
#include "inspect/display_text.h"
#include "inspect/json_layout.h"
#include "inspect/text_table.h"
#include "records/node_state.h"
#include "textutil/cp437.h"

namespace tovra {
namespace {

using Align = TextTable::Align;

// "1 record", "2 records".
std::string Counted(int64_t n, std::string_view thing) {
  // The plural is made by adding "s" for any count but 1, 0 included ("0 records"), so `thing`
  // must be a noun with a regular plural.
  return std::to_string(n) + " " + std::string(thing) + (n == 1 ? "" : "s");
}

// Whatever is not kCtrlZ is named "no_line_end": a third kind would take that name without a
// compiler warning, since there is no switch here.
const char* ProblemName(SysopLogProblem::Kind kind) {
  return kind == SysopLogProblem::Kind::kCtrlZ ? "ctrl_z" : "no_line_end";
}

using ConfigKind = ConfigProblem::Kind;

// These strings are the "problem" values of the JSON, so changing one changes the output that
// programs read. The switch has no default, which lets a compiler warn when a new kind has no
// case.
const char* ProblemName(ConfigKind kind) {
  switch (kind) {
    case ConfigKind::kLfLineEnds:
      return "lf_line_ends";
    case ConfigKind::kMixedLineEnds:
      return "mixed_line_ends";
    case ConfigKind::kLinesAfterEmptyLine:
      return "lines_after_empty_line";
    case ConfigKind::kByteOrderMark:
      return "byte_order_mark";
    case ConfigKind::kMissingKey:
      return "missing_key";
    case ConfigKind::kUnknownKey:
      return "unknown_key";
    case ConfigKind::kValueCut:
      return "value_cut";
    case ConfigKind::kTrailingBlanks:
      return "trailing_blanks";
    case ConfigKind::kFlagNotY:
      return "flag_not_y";
    case ConfigKind::kNotANumber:
      return "not_a_number";
    case ConfigKind::kOutOfRange:
      return "out_of_range";
    // The one name in this function that differs from its enumerator: kNoFinalSeparator is written
    // as "no_final_backslash".
    case ConfigKind::kNoFinalSeparator:
      return "no_final_backslash";
    case ConfigKind::kNoDirectory:
      return "no_directory";
    case ConfigKind::kNotWritable:
      return "not_writable";
    case ConfigKind::kOtherFileSystem:
      return "other_file_system";
    case ConfigKind::kHsUlDirIsNodeDirectory:
      return "hs_ul_dir_is_node_directory";
    case ConfigKind::kStateDirectoryUnusable:
      return "state_directory_unusable";
    case ConfigKind::kUlTestNotExecutable:
      return "ul_test_not_executable";
    case ConfigKind::kUlTestFails:
      return "ul_test_fails";
  }
  // Reached only with a value that is no enumerator; it keeps the function from running off its
  // end without a result.
  return "";
}

using FileKind = FileProblem::Kind;

// Some names, such as "lf_line_ends", are also used for tovra.cfg problems, and "missing" for the
// index; the JSON list an element stands in tells them apart.
const char* ProblemName(FileKind kind) {
  switch (kind) {
    case FileKind::kMissing:
      return "missing";
    case FileKind::kNoPath:
      return "no_path";
    case FileKind::kNotAFile:
      return "not_a_file";
    case FileKind::kNotReadable:
      return "not_readable";
    case FileKind::kNotWritable:
      return "not_writable";
    case FileKind::kLfLineEnds:
      return "lf_line_ends";
    case FileKind::kMixedLineEnds:
      return "mixed_line_ends";
    case FileKind::kStopped:
      return "stopped";
  }
  return "";
}

// What a problem of a file the door opens means, for the table; `shown`
// turns its texts into the table's.
template <typename Shown>
std::string ProblemText(const FileProblem& p, Shown shown) {
  // The common tail of the kinds that stop the door: with error 2, a missing file reads "no such
  // file: the door stops with run-time error 2". It is built before the switch, and the cases that
  // do not stop the door leave it out.
  const std::string stops = ": the door stops with run-time error " + std::to_string(p.error);
  switch (p.kind) {
    case FileKind::kMissing:
      // Error 0 means that the door does not stop for the file. Together with an empty key it
      // marks a file whose absence makes the door print the quoted message and do nothing; any
      // other missing file gets the error number.
      if (p.key.empty() && p.error == 0) {
        return "no such file: the door does nothing (\"HS.LOG or TOVRA.CFG does not exist.\")";
      }
      return "no such file" + stops;
    case FileKind::kNoPath:
      return "a directory on its way is missing, or its drive is not mapped" + stops;
    case FileKind::kNotAFile:
      return "not a regular file" + stops;
    case FileKind::kNotReadable:
      return "this user cannot read it" + stops;
    case FileKind::kNotWritable:
      // The two directories the door makes files in are told from ordinary files by their exact
      // path, so they must be tested before the general sentence below. Their texts also say which
      // step of the door is the one that fails.
      if (p.file == ".") {
        return "this user cannot make files in the node directory" + stops +
               " before it makes its state directory (.tovra)";
      }
      // This compares with the constant itself, so a finding about the state directory must spell
      // its path the same way to get this text.
      if (p.file == kNodeStateDirectory) {
        return "this user cannot make files in the node's state directory" + stops +
               " before it writes its journal (.tovra\\TOVRA.JNL)";
      }
      return "this user cannot write it" + stops;
    case FileKind::kLfLineEnds:
      return "its lines end with LF alone: the door reads them as one line, \"" + shown(p.detail) +
             "\", and acts on its first file line only";
    case FileKind::kMixedLineEnds:
      return "some lines end with LF alone: the door joins each to the next, as in \"" +
             shown(p.detail) + "\", and acts on none of the lines joined";
    // The detail is the whole line of the stop, its error number included, so `stops` is not
    // added.
    case FileKind::kStopped:
      return "looking at it stopped: " + shown(p.detail);
  }
  return "";
}

// What a problem of tovra.cfg means, for the table; `shown` turns its
// texts into the table's.
template <typename Shown>
std::string ProblemText(const ConfigProblem& p, Shown shown) {
  // Converted once for the cases that quote it. p.value itself stays as written, for the case that
  // has to build a path from it.
  const std::string value = shown(p.value);
  switch (p.kind) {
    case ConfigKind::kLfLineEnds:
      return "its lines end with LF alone: the door reads them as one line, \"" + value + "\"";
    case ConfigKind::kMixedLineEnds:
      return "some lines end with LF alone: the door joins each to the next, as in \"" + value +
             "\"";
    case ConfigKind::kLinesAfterEmptyLine:
      // For this kind `read` holds a count as decimal text, which is why it is compared with "1":
      // "1" gives "1 line after it is not read", "3" gives "3 lines after it are not read".
      return "an empty line ends the reading: " + p.read +
             (p.read == "1" ? " line after it is not read" : " lines after it are not read");
    case ConfigKind::kByteOrderMark:
      return "it begins with a UTF-8 byte-order mark, which the door reads as part of the first "
             "line's key: that line does nothing (save tovra.cfg without it)";
    case ConfigKind::kMissingKey:
      return "not set";
    case ConfigKind::kUnknownKey:
      return "no key of the door: the line does nothing (a comment starts with ;)";
    case ConfigKind::kValueCut:
      // With a `read` of C:\UL\ULDIR.DA and a detail of "C:\UL\ULDIR.DA: no such file", the text
      // ends in: is cut to "C:\UL\ULDIR.DA", which names C:\UL\ULDIR.DA: no such file. An empty
      // detail drops the last clause.
      return "\"" + value + "\" is cut to \"" + shown(p.read) + "\"" +
             (p.detail.empty() ? "" : ", which names " + shown(p.detail));
    case ConfigKind::kTrailingBlanks:
      // `read` and `detail` are the two outcomes side by side: what the door holds with the blank,
      // and what it would hold without it.
      return "\"" + value +
             "\" ends with a blank, which the door keeps (the value runs to the end of its "
             "line): it holds " +
             shown(p.read) + ", without it " + shown(p.detail);
    case ConfigKind::kFlagNotY:
      return "\"" + value + "\" is not Y: the door takes it as off (only Y turns it on)";
    case ConfigKind::kNotANumber:
      return "\"" + value + "\" is no number: the door holds " + shown(p.read);
    case ConfigKind::kOutOfRange:
      return "\"" + value + "\" is outside " + p.detail + ": the door holds " + shown(p.read);
    case ConfigKind::kNoFinalSeparator:
      // The example path is joined from the raw p.value and converted afterwards; passing `value`
      // would convert the directory's part twice. A TAG_UL_DIR of C:\UL shows the upload going to
      // C:\ULGAME.ZIP, beside the directory instead of into it.
      return value + " has no final backslash: the door puts names right after it, so it opens " +
             shown(p.read) + " and moves an upload GAME.ZIP to " +
             shown(AfterPrefix(p.value, "GAME.ZIP"));
    case ConfigKind::kNoDirectory:
      return value + ": no such directory";
    case ConfigKind::kNotWritable:
      return value + ": the directory cannot be written";
    case ConfigKind::kOtherFileSystem:
      // For this kind `read` is not a reading of the value but TAG_UL_DIR, the other end of the
      // move.
      return value + ": on another file system than TAG_UL_DIR (" + shown(p.read) +
             "): every move between them stops the door with run-time error 17";
    case ConfigKind::kHsUlDirIsNodeDirectory:
      return value + ": the node directory itself (HS/Link's files lie beside tovra.cfg)";
    case ConfigKind::kStateDirectoryUnusable:
      // An empty key means that the state directory itself is at fault and there is no setting to
      // quote; otherwise `value` is the setting that leads into it. The parentheses are needed
      // because + binds tighter than ?:, and without them the tail about the journal would follow
      // the second text only.
      return (p.key.empty()
                  ? std::string(kNodeStateDirectory) + " is no directory"
                  : value + ": the node's state directory " + std::string(kNodeStateDirectory)) +
             ", where the door keeps its journal: it stops with error 5";
    case ConfigKind::kUlTestNotExecutable:
      // An empty `read` stands here for a program that was not found; otherwise the file is there
      // but cannot be run.
      return value + ": not a program that can be run" + (p.read.empty() ? "" : " (not found)");
    case ConfigKind::kUlTestFails:
      // `read` is the reason and `detail` the last line the tester printed; a tester that printed
      // nothing leaves the colon out as well.
      return value + " does not pass a harmless file (" + shown(p.read) + ")" +
             (p.detail.empty() ? "" : ": " + shown(p.detail));
  }
  return "";
}

const char* ProblemName(IndexProblem::Kind kind) {
  switch (kind) {
    case IndexProblem::Kind::kMissing:
      return "missing";
    case IndexProblem::Kind::kDamaged:
      return "damaged";
    case IndexProblem::Kind::kForeign:
      return "foreign";
    case IndexProblem::Kind::kStale:
      return "stale";
    case IndexProblem::Kind::kPartial:
      return "partial";
  }
  return "";
}

// Needs no `shown`, unlike the other two overloads, because it puts no text of the findings into
// its sentences, just a count.
std::string ProblemText(const IndexProblem& p) {
  switch (p.kind) {
    case IndexProblem::Kind::kMissing:
      return "missing: run tovra --index in the node directory (the first run would read the "
             "upload area while the caller waits)";
    case IndexProblem::Kind::kDamaged:
      return "damaged: the next run makes it anew; run tovra --index in the node directory";
    case IndexProblem::Kind::kForeign:
      return "of another directory: the next run makes it anew; run tovra --index in the node "
             "directory";
    case IndexProblem::Kind::kStale:
      return "stale: the upload directory changed since; the next run reads what is new, or "
             "run tovra --index";
    case IndexProblem::Kind::kPartial:
      return Counted(p.unindexed, "file") +
             " not read yet: run tovra --index in the node "
             "directory";
  }
  return "";
}

// The report as a table, a section at a time.
class TableReport {
 public:
  // Keeps a reference and copies nothing, so the findings must outlive the report.
  TableReport(const CheckFindings& f, bool utf8) : f_(f), utf8_(utf8) {}

  // Meant for one call per object: out_ is not cleared, so a second call would append the whole
  // report again. Each section method adds nothing when its list is empty, so a check without
  // findings gives the summary line, preceded by the note below if a run is working.
  std::string Format() {
    Config();
    FileProblems();
    Files(f_.unrecorded_files, "Files in the upload directory that no record names", f_.tag_ul_dir);
    Records();
    Duplicates();
    Partials();
    Waiting();
    Files(f_.left_in_hs_ul_dir, "Files left in HS_UL_DIR", f_.hs_ul_dir);
    Journal();
    Index();
    SysopLog();
    BadUploads();
    // The note says "above", so it has to come after the last section.
    if (f_.run_in_progress) {
      out_ +=
          "A run of the door is working in this node directory now: what it has not finished"
          " yet may show above.\n";
    }
    out_ += Summary();
    return out_;
  }

 private:
  // Both conversions pass on utf8_, so one report cannot mix the two encodings. Shown serves file
  // names, record fields, journal steps and the reasons of held files; Plain serves paths, keys
  // and the texts put into ProblemText's sentences.
  std::string Shown(std::string_view bytes) const { return TableText(bytes, utf8_); }
  std::string Plain(std::string_view bytes) const { return PlainText(bytes, utf8_); }

  // A section: its title line, its table and an empty line; `count` the
  // findings in all, of which the table may list only the first.
  void Section(int64_t count, std::string_view title, std::string_view where,
               const TextTable& table, size_t listed = 0) {
    out_.append(title).append(" (").append(std::to_string(count));
    // With 12000 findings and 10000 rows the title gets "(12000, the first 10000 listed)". The
    // default of 0 means that the table is complete, and then just the count is shown.
    if (listed != 0 && static_cast<int64_t>(listed) < count) {
      out_.append(", the first ").append(std::to_string(listed)).append(" listed");
    }
    out_.append(")");
    // Callers pass an empty `where` when no single path fits the section, as when each row names
    // its own file.
    if (!where.empty()) out_.append(": ").append(Plain(where));
    out_ += '\n';
    table.AppendTo(out_);
    out_ += '\n';
  }

  void Files(const std::vector<std::string>& names, std::string_view title,
             std::string_view where) {
    // Without this an empty list would still print a title and a table head; the other section
    // methods begin the same way.
    if (names.empty()) return;
    TextTable table(utf8_);
    table.AddColumn("File", Align::kLeft);
    for (const std::string& name : names) table.AddRow({Shown(name)});
    Section(names.size(), title, where, table);
  }

  // The five columns shared by the missing files and the waiting records. Their order must match
  // the cells in AddRecordRow.
  void AddRecordColumns(TextTable& table) const {
    table.AddColumn("Index", Align::kRight);
    table.AddColumn("FileName", Align::kLeft);
    table.AddColumn("Uploader", Align::kLeft);
    table.AddColumn("DateText", Align::kLeft);
    table.AddColumn("DayNumber", Align::kRight);
  }

  // The row of a record; `days` is the sixth cell, where there is one.
  void AddRecordRow(TextTable& table, const RecordRef& ref, std::string_view days = "") const {
    // The days are handed over as the last cell, so Waiting() must add its Days column directly
    // after the shared five.
    const UploadRecord& r = ref.record;
    table.AddRow({std::to_string(ref.index), Shown(r.FileName()), Shown(r.Uploader()),
                  Shown(r.DateText()), std::to_string(r.DayNumber()), days});
  }

  void Records() {
    if (f_.missing_files.empty()) return;
    TextTable table(utf8_);
    AddRecordColumns(table);
    for (const RecordRef& r : f_.missing_files) AddRecordRow(table, r);
    // The title counts all such records while the table holds those kept in the list, so both
    // numbers are passed.
    Section(f_.MissingFiles(), "Records whose file is not in the upload directory", f_.data_file,
            table, f_.missing_files.size());
  }

  void Duplicates() {
    if (f_.duplicate_names.empty()) return;
    TextTable table(utf8_);
    table.AddColumn("FileName", Align::kLeft);
    table.AddColumn("Records", Align::kRight);
    table.AddColumn("Indexes", Align::kLeft);
    for (const DuplicateName& d : f_.duplicate_names) {
      std::string indexes;
      for (int64_t i : d.indexes) {
        if (!indexes.empty()) indexes += ' ';
        indexes += std::to_string(i);
      }
      // For a name that 250 records carry, the list stops at 100 indexes: the row shows those,
      // then " ...", and 250 in the Records column. Where `records` was left at 0, Records()
      // equals the size of the list and no dots follow.
      if (d.Records() > static_cast<int64_t>(d.indexes.size())) indexes += " ...";
      table.AddRow({Shown(d.file_name), std::to_string(d.Records()), indexes});
    }
    Section(f_.DuplicateNames(), "File names that more than one record carries", f_.data_file,
            table, f_.duplicate_names.size());
  }

  void Partials() {
    if (f_.partial_records.empty()) return;
    TextTable table(utf8_);
    table.AddColumn("File", Align::kLeft);
    table.AddColumn("Length", Align::kRight);
    table.AddColumn("RecordSize", Align::kRight);
    table.AddColumn("PartialBytes", Align::kRight);
    for (const PartialRecord& p : f_.partial_records) {
      // The partial bytes are the remainder of the length by the record size: 1030 bytes in
      // records of 256 leave 6. The record size, 0 by default, must be set in every finding, as a
      // remainder by 0 is undefined.
      table.AddRow({Plain(p.file), std::to_string(p.length), std::to_string(p.record_size),
                    std::to_string(p.partial_bytes())});
    }
    Section(f_.partial_records.size(), "Partial records at the end of a record file", "", table);
  }

  void Waiting() {
    if (f_.waiting.empty()) return;
    TextTable table(utf8_);
    AddRecordColumns(table);
    table.AddColumn("Days", Align::kRight);
    // The days can be below 0, for a record dated after today, and are printed with their sign.
    for (const WaitingRecord& w : f_.waiting) AddRecordRow(table, w.record, std::to_string(w.days));
    Section(f_.Waiting(), "Records waiting for a description", f_.data_file, table,
            f_.waiting.size());
  }

  void Journal() {
    if (f_.pending_journal.empty()) return;
    TextTable table(utf8_);
    table.AddColumn("File", Align::kLeft);
    table.AddColumn("The next run completes", Align::kLeft);
    for (const PendingJournal& j : f_.pending_journal) {
      // A journal takes one row per step, its path on the first row alone. The test for empty is
      // needed because front() on an empty vector is undefined; a journal without steps still gets
      // its row.
      table.AddRow({Plain(j.file), j.steps.empty() ? "" : Shown(j.steps.front())});
      for (size_t i = 1; i < j.steps.size(); ++i) table.AddRow({"", Shown(j.steps[i])});
    }
    // Counts journals, not rows: one journal with three steps is one finding.
    Section(f_.pending_journal.size(), "Journal of a stopped run, for the next run on this node",
            "", table);
  }

  void Index() {
    if (f_.index_problems.empty()) return;
    TextTable table(utf8_);
    table.AddColumn("File", Align::kLeft);
    table.AddColumn("Problem", Align::kLeft);
    for (const IndexProblem& p : f_.index_problems) table.AddRow({Plain(p.file), ProblemText(p)});
    Section(f_.index_problems.size(), "The index by content (DUPE_CONTENT)", "", table);
  }

  void Config() {
    if (f_.config_problems.empty()) return;
    TextTable table(utf8_);
    table.AddColumn("Key", Align::kLeft);
    table.AddColumn("Problem", Align::kLeft);
    for (const ConfigProblem& p : f_.config_problems) {
      // ProblemText stands outside the class and does not know the encoding, so it is handed Plain
      // as a function. The key cell is empty for a problem of the whole file.
      table.AddRow({Plain(p.key), ProblemText(p, [this](std::string_view t) { return Plain(t); })});
    }
    Section(f_.config_problems.size(), "Problems of tovra.cfg", "", table);
  }

  void FileProblems() {
    if (f_.file_problems.empty()) return;
    TextTable table(utf8_);
    table.AddColumn("Key", Align::kLeft);
    table.AddColumn("File", Align::kLeft);
    table.AddColumn("Problem", Align::kLeft);
    for (const FileProblem& p : f_.file_problems) {
      table.AddRow({Plain(p.key), Plain(p.file),
                    ProblemText(p, [this](std::string_view t) { return Plain(t); })});
    }
    Section(f_.file_problems.size(), "Files that the door would stop on or misread", "", table);
  }

  void BadUploads() {
    if (f_.in_bad_ul_dir.empty()) return;
    TextTable table(utf8_);
    table.AddColumn("File", Align::kLeft);
    table.AddColumn("Days", Align::kRight);
    table.AddColumn("Uploader", Align::kLeft);
    table.AddColumn("Held", Align::kLeft);
    for (const BadUpload& b : f_.in_bad_ul_dir) {
      // Uploader, caller number and reason mean something for a held file only, so other files get
      // an empty cell and a fixed text. The command is offered for held files alone, since those
      // are what tovra --admit can put in place. The tester's output is left to the JSON.
      table.AddRow({Shown(b.name), std::to_string(b.days),
                    b.held ? Shown(b.uploader) + " #" + std::to_string(b.caller) : "",
                    b.held ? Shown(b.reason) + " (tovra --admit " + Shown(b.name) + ")"
                           : "by no run of this node"});
    }
    Section(f_.in_bad_ul_dir.size(), "Files in BAD_UL_DIR, waiting for the sysop's decision",
            f_.bad_ul_dir, table);
  }

  void SysopLog() {
    if (f_.sysop_log_problems.empty()) return;
    TextTable table(utf8_);
    table.AddColumn("Problem", Align::kLeft);
    for (const SysopLogProblem& p : f_.sysop_log_problems) {
      // An offset of 4990 in a log of 5000 bytes reads "a Ctrl-Z at byte 4990 of 5000: the next
      // run cuts the log there".
      if (p.kind == SysopLogProblem::Kind::kCtrlZ) {
        table.AddRow({"a Ctrl-Z at byte " + std::to_string(p.offset) + " of " +
                      std::to_string(p.length) + ": the next run cuts the log there"});
      } else {
        table.AddRow({"no CR LF at its end: the next line joins its last one"});
      }
    }
    Section(f_.sysop_log_problems.size(), "Sysop log", f_.sysop_log_path, table);
  }

  std::string Summary() const {
    int64_t n = f_.Count();
    std::string line = n == 0 ? "Nothing found" : Counted(n, "finding");
    // Returns before the counts of records and names, which say nothing when the upload area was
    // not looked at. The number of findings still stands, since problems of tovra.cfg and others
    // are counted either way.
    if (!f_.upload_area_checked) {
      return line +
             "; the upload area is not checked until tovra.cfg names it and the door "
             "can read its data file.\n";
    }
    line += " in " + Counted(f_.record_count, "record") + " of " + Plain(f_.data_file) + ", " +
            Counted(f_.upload_dir_names, "name") + " in " + Plain(f_.tag_ul_dir);
    if (f_.hs_ul_dir_listed) {
      line += " and " + Counted(f_.hs_ul_dir_names, "name") + " in " + Plain(f_.hs_ul_dir);
    } else if (std::any_of(f_.config_problems.begin(), f_.config_problems.end(),
                           [](const ConfigProblem& p) {
                             // The key has to be compared too, because the same kind is also
                             // reported for TAG_UL_DIR and BAD_UL_DIR.
                             return p.kind == ConfigKind::kNoDirectory && p.key == "HS_UL_DIR";
                           })) {
      line += " (HS_UL_DIR is no directory)";
    } else if (f_.hs_ul_dir.empty()) {
      line += " (HS_UL_DIR is not set)";
    } else {
      // Reached by exclusion: the directory was not listed, yet it is set and was not reported as
      // absent. A new reason for not listing it needs a branch of its own before this one, or it
      // would be reported as this.
      line += " (HS_UL_DIR is the upload directory)";
    }
    return line + ".\n";
  }

  const CheckFindings& f_;
  bool utf8_;
  std::string out_;
};

// The members common to missing files and waiting records; the caller adds "days" to the returned
// object for the latter.
Json RecordJson(const RecordRef& ref) {
  const UploadRecord& r = ref.record;
  Json o;
  o["index"] = ref.index;
  PutText(o, "FileName", r.FileName());
  PutText(o, "Uploader", r.Uploader());
  PutText(o, "DateText", r.DateText());
  o["DayNumber"] = r.DayNumber();
  return o;
}

// A name is wrapped in an object rather than written as a bare string, which lets the BAD_UL_DIR
// list add its other members to the same object.
Json NameJson(const std::string& name) {
  Json o;
  PutText(o, "name", name);
  return o;
}

}  // namespace

std::string FormatCheckTable(const CheckFindings& findings, bool utf8) {
  return TableReport(findings, utf8).Format();
}

// Takes no `utf8` choice, unlike the table: the texts kept in code page 437 are converted to UTF-8
// whatever the terminal shows.
std::string FormatCheckJson(const CheckFindings& f) {
  JsonWriter json;
  json.Member("TAG_UL_DIR", Cp437ToUtf8(f.tag_ul_dir));
  json.Member("ULDIR_DAT", Cp437ToUtf8(f.uldir_dat));
  json.Member("USER_LST_PATH", Cp437ToUtf8(f.user_lst_path));
  json.Member("SYSOP_LOG_PATH", Cp437ToUtf8(f.sysop_log_path));
  json.Member("HS_UL_DIR", Cp437ToUtf8(f.hs_ul_dir));
  json.Member("BAD_UL_DIR", Cp437ToUtf8(f.bad_ul_dir));
  json.Member("upload_area_checked", f.upload_area_checked);
  json.Member("data_file", Cp437ToUtf8(f.data_file));
  json.Member("hs_ul_dir_listed", f.hs_ul_dir_listed);
  json.Member("today", f.today);
  json.Member("record_count", f.record_count);
  json.Member("upload_dir_names", f.upload_dir_names);
  json.Member("hs_ul_dir_names", f.hs_ul_dir_names);
  // Can be more than the elements of all the lists together, because three of the lists may hold
  // just the first of their findings.
  json.Member("finding_count", f.Count());
  json.Member("run_in_progress", f.run_in_progress);
  // This and the next two are the full totals of the lists that may be cut: a count of 12000
  // beside 10000 elements tells the reader that 2000 are not listed.
  json.Member("missing_file_count", f.MissingFiles());
  json.Member("duplicate_name_count", f.DuplicateNames());
  json.Member("waiting_count", f.Waiting());

  // Elements go to the list started last, so each loop has to stay directly under its StartList.
  // Lists are started even when there is nothing to put in them, where the table leaves the
  // section out.
  json.StartList("unrecorded_files");
  for (const std::string& name : f.unrecorded_files) json.Element(NameJson(name));
  json.StartList("missing_files");
  for (const RecordRef& r : f.missing_files) json.Element(RecordJson(r));
  json.StartList("duplicate_names");
  for (const DuplicateName& d : f.duplicate_names) {
    Json o;
    PutText(o, "FileName", d.file_name);
    // The full number of records, which can exceed the length of "indexes"; the JSON has no other
    // sign that the indexes were cut.
    o["records"] = d.Records();
    o["indexes"] = d.indexes;
    json.Element(o);
  }
  json.StartList("partial_records");
  for (const PartialRecord& p : f.partial_records) {
    json.Element({{"file", Cp437ToUtf8(p.file)},
                  {"kind", p.kind},
                  {"length", p.length},
                  {"record_size", p.record_size},
                  {"partial_bytes", p.partial_bytes()}});
  }
  json.StartList("waiting");
  for (const WaitingRecord& w : f.waiting) {
    Json o = RecordJson(w.record);
    o["days"] = w.days;
    json.Element(o);
  }
  json.StartList("left_in_hs_ul_dir");
  for (const std::string& name : f.left_in_hs_ul_dir) json.Element(NameJson(name));
  json.StartList("pending_journal");
  for (const PendingJournal& j : f.pending_journal) {
    // Starting from an array makes a journal without steps give an empty list rather than null.
    Json steps = Json::array();
    for (const std::string& step : j.steps) steps.push_back(Cp437ToUtf8(step));
    json.Element({{"file", Cp437ToUtf8(j.file)}, {"steps", steps}});
  }
  json.StartList("sysop_log_problems");
  for (const SysopLogProblem& p : f.sysop_log_problems) {
    Json o = {{"problem", ProblemName(p.kind)}, {"length", p.length}};
    // The offset has a meaning for a Ctrl-Z alone. For the other kind it is left out, as its
    // default of 0 would look like a position in the log.
    if (p.kind == SysopLogProblem::Kind::kCtrlZ) o["offset"] = p.offset;
    json.Element(o);
  }
  json.StartList("config_problems");
  for (const ConfigProblem& p : f.config_problems) {
    // Gives the parts and not the table's sentence. What "read" and "detail" hold depends on the
    // kind, so a reader must look at "problem" first.
    json.Element({{"problem", ProblemName(p.kind)},
                  {"key", p.key},
                  {"value", Cp437ToUtf8(p.value)},
                  {"read", Cp437ToUtf8(p.read)},
                  {"detail", Cp437ToUtf8(p.detail)}});
  }
  json.StartList("file_problems");
  for (const FileProblem& p : f.file_problems) {
    json.Element({{"problem", ProblemName(p.kind)},
                  {"key", p.key},
                  {"file", Cp437ToUtf8(p.file)},
                  {"error", p.error},
                  {"detail", Cp437ToUtf8(p.detail)}});
  }
  json.StartList("index_problems");
  for (const IndexProblem& p : f.index_problems) {
    // Written for every kind, but it tells something for "partial" alone; elsewhere it keeps its
    // default of 0.
    json.Element({{"problem", ProblemName(p.kind)},
                  {"file", Cp437ToUtf8(p.file)},
                  {"unindexed", p.unindexed}});
  }
  json.StartList("in_bad_ul_dir");
  for (const BadUpload& b : f.in_bad_ul_dir) {
    Json o = NameJson(b.name);
    o["days"] = b.days;
    o["held"] = b.held;
    // A file not held by this node has no caller, uploader, reason or output member at all, so a
    // reader must test "held" before using them.
    if (b.held) {
      o["caller"] = b.caller;
      PutText(o, "uploader", b.uploader);
      PutText(o, "reason", b.reason);
      PutText(o, "output", b.output);
    }
    json.Element(o);
  }
  return json.Finish();
}

}  // namespace tovra
