// What `tovra-inspect check` finds in the file area of a node: the
// findings of each kind, and what it looked at.
#ifndef TOVRA_INSPECT_CHECK_FINDINGS_H_
#define TOVRA_INSPECT_CHECK_FINDINGS_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "inspect/pending_journal.h"
#include "records/upload_record.h"

namespace tovra {

/// The exit code of a check that found something (0: nothing found).
inline constexpr int kFoundSomethingExitCode = 1;

/// The records of the data file that one kind of finding lists at most
/// (the first, in file order; the others are counted), and the records
/// that one repeated name lists: the memory of a check is bounded however
/// large the data file is.
inline constexpr size_t kMostListed = 10000;
inline constexpr size_t kMostIndexesListed = 100;

/// A record of the upload directory data file, as a finding names it.
struct RecordRef {
  int64_t index = 0;
  UploadRecord record;  // its bytes, as read
};

/// A FileName that more than one record carries, letters folded.
struct DuplicateName {
  std::string file_name;  // as the first of the records spells it
  /// The records that carry it, in file order: the first
  /// kMostIndexesListed of them.
  std::vector<int64_t> indexes;
  int64_t records = 0;  // how many carry it; 0: as many as `indexes` holds

  int64_t Records() const { return std::max(records, static_cast<int64_t>(indexes.size())); }
};

/// A record file whose length is no whole number of records: bytes of a
/// record whose write did not complete follow its last whole record.
struct PartialRecord {
  std::string file;       // its path, as tovra.cfg names it
  const char* kind = "";  // "uploads" or "users"
  int64_t length = 0;
  size_t record_size = 0;

  int64_t partial_bytes() const { return length % static_cast<int64_t>(record_size); }
};

/// A record still waiting for its uploader's description ("?").
struct WaitingRecord {
  RecordRef record;
  /// Today's day number less the record's: its age in days (below 0 for a
  /// record dated after today).
  int64_t days = 0;
};

/// What is wrong with the end of the sysop log.
struct SysopLogProblem {
  enum class Kind {
    kNoLineEnd,  // it does not end with CR LF: the next line joins its last
    kCtrlZ,      // a Ctrl-Z in its last 128 bytes: the next run cuts it there
  };
  Kind kind = Kind::kNoLineEnd;
  int64_t length = 0;  // the log's length
  int64_t offset = 0;  // kCtrlZ: the byte offset of the first such Ctrl-Z
};

/// What is wrong in tovra.cfg, as the door reads it.
struct ConfigProblem {
  enum class Kind {
    kLfLineEnds,              // every line ends with LF alone: the door reads one line
    kMixedLineEnds,           // some lines end with LF alone: each joins the next
    kLinesAfterEmptyLine,     // an empty line ends the reading before these lines
    kByteOrderMark,           // the file begins with a UTF-8 byte-order mark
    kMissingKey,              // a key the door needs that no line sets
    kUnknownKey,              // the first word of a line is no key (nor a comment)
    kValueCut,                // a value longer than the door reads of it
    kTrailingBlanks,          // blanks at the end of a value that change what the door holds
    kFlagNotY,                // a flag neither Y nor N: off
    kNotANumber,              // a number key's value that is no number
    kOutOfRange,              // ... a number outside the key's range
    kNoFinalSeparator,        // TAG_UL_DIR without its final "\": names are joined to it
    kNoDirectory,             // TAG_UL_DIR, HS_UL_DIR or BAD_UL_DIR: no such directory
    kNotWritable,             // ... a directory this user cannot write
    kOtherFileSystem,         // HS_UL_DIR or BAD_UL_DIR on another file system than TAG_UL_DIR
    kHsUlDirIsNodeDirectory,  // HS_UL_DIR is the node directory itself
    // The node's state directory (.tovra) is no directory of the program's
    // (a file, a symbolic link), or one that `key` lets callers' files into:
    // the door stops with 5 until the sysop mends it.
    kStateDirectoryUnusable,
    kUlTestNotExecutable,  // UL_TEST: no program this user can run
    kUlTestFails,          // UL_TEST does not pass a harmless file
  };
  Kind kind = Kind::kMissingKey;
  std::string key;    // the key concerned; empty for the whole file
  std::string value;  // the value as written; the line ends: the first line the door reads
  /// kValueCut: what the door keeps; kLinesAfterEmptyLine: their count;
  /// kTrailingBlanks, kNotANumber, kOutOfRange: what the door holds;
  /// kFlagNotY: "N"; kNoFinalSeparator: the data file the door opens;
  /// kOtherFileSystem: TAG_UL_DIR; kUlTestFails: why it did not pass.
  std::string read;
  /// kValueCut: what the value kept names ("C:\UL\ULDIR.DA: no such
  /// file"); kTrailingBlanks: what the door would hold without them;
  /// kOutOfRange: the range; kUlTestFails: the tester's last output line.
  std::string detail;
};

/// A file that the door opens (as tovra.cfg names it, or one of its own)
/// which it would stop on or read wrongly.
struct FileProblem {
  enum class Kind {
    kMissing,        // no such file (or one on its way cannot be looked at): error 2
    kNoPath,         // a directory on its way is missing, or its drive is not mapped: error 3
    kNotAFile,       // a directory, a FIFO, a device: error 5
    kNotReadable,    // this user cannot read it: error 5
    kNotWritable,    // this user cannot write it (or make names in it): error 5
    kLfLineEnds,     // HS.LOG: every line ends with LF alone, read as one line
    kMixedLineEnds,  // HS.LOG: some lines end with LF alone, each joined to the next
    kStopped,        // reading it stopped the check's look at it (`detail` says how)
  };
  Kind kind = Kind::kMissing;
  std::string key;   // the setting that names it; empty for tovra.cfg, HS.LOG, the node directory
  std::string file;  // its DOS path as the door opens it ("." the node directory)
  /// The run-time error the door stops with (0: it does not stop for it);
  /// kStopped: the stop's number.
  int error = 0;
  /// kStopped: the stop's line ("error 5 (access denied) opening ..."); the
  /// line ends: the first line the door reads.
  std::string detail;
};

/// What is wrong with the index by content (DUPE_CONTENT = Y): the door
/// then compares less than the whole upload area, or first reads what is
/// new while the caller waits.
struct IndexProblem {
  enum class Kind {
    kMissing,  // no index: the first run reads the upload area, for as long as the caller waits
    kDamaged,  // a copy of its header or a page fails its check
    kForeign,  // an index of another directory
    kStale,    // the upload directory changed since the index held all of it
    kPartial,  // files it has not read yet
  };
  Kind kind = Kind::kMissing;
  std::string file;       // the index's path, as the door makes it
  int64_t unindexed = 0;  // kPartial: how many files
};

/// A file in BAD_UL_DIR, which waits for the sysop's decision.
struct BadUpload {
  std::string name;
  /// Its age: today's day number less that of the day it was held, or of
  /// its last change when it is none held by this node.
  int64_t days = 0;
  /// Held by a run on this node (records/held_files.h), which tovra --admit
  /// can put in place: for its uploader (his record and name), and why.
  bool held = false;
  int16_t caller = 0;
  std::string uploader;
  std::string reason;
  std::string output;  // the tester's last line, when it printed one
};

struct CheckFindings {
  // What was checked: the settings of tovra.cfg (bytes), and what was seen.
  std::string tag_ul_dir;
  std::string uldir_dat;
  std::string data_file;  // TAG_UL_DIR followed by ULDIR_DAT
  std::string user_lst_path;
  std::string sysop_log_path;
  std::string hs_ul_dir;
  std::string bad_ul_dir;
  /// False when TAG_UL_DIR or ULDIR_DAT is unset, TAG_UL_DIR names no
  /// directory, or tovra.cfg has lines ended by LF alone: the upload area
  /// and HS_UL_DIR are then not looked at (with LF line ends, no file that
  /// tovra.cfg names is).
  bool upload_area_checked = true;
  /// False when HS_UL_DIR is not set or names the upload directory itself
  /// (the door then leaves the files where HS/Link put them), so that it is
  /// not listed as a place of its own.
  bool hs_ul_dir_listed = false;
  uint16_t today = 0;  // today's day number
  int64_t record_count = 0;
  int64_t upload_dir_names = 0;  // names in the upload directory, the data file's included
  int64_t hs_ul_dir_names = 0;

  // The findings, kind by kind.
  std::vector<ConfigProblem> config_problems;  // of tovra.cfg
  std::vector<FileProblem> file_problems;      // of the files the door opens
  std::vector<std::string> unrecorded_files;   // in the upload directory, named by no record
  // Of the three kinds found in the data file's records, the first
  // kMostListed in file order (duplicate names in the order of their first
  // repeat), and how many there are in all (0: as many as listed).
  std::vector<RecordRef> missing_files;  // records whose file is not there
  std::vector<DuplicateName> duplicate_names;
  std::vector<PartialRecord> partial_records;
  std::vector<WaitingRecord> waiting;
  int64_t missing_file_count = 0;
  int64_t duplicate_name_count = 0;
  int64_t waiting_count = 0;
  std::vector<std::string> left_in_hs_ul_dir;   // files in HS_UL_DIR
  std::vector<PendingJournal> pending_journal;  // the state directory's, an earlier release's
  std::vector<SysopLogProblem> sysop_log_problems;
  std::vector<BadUpload> in_bad_ul_dir;
  std::vector<IndexProblem> index_problems;  // none or one

  /// A run of the door was working in the node directory when the check
  /// looked: what it has not finished yet may show among the findings.
  bool run_in_progress = false;

  int64_t MissingFiles() const { return Total(missing_files, missing_file_count); }
  int64_t DuplicateNames() const { return Total(duplicate_names, duplicate_name_count); }
  int64_t Waiting() const { return Total(waiting, waiting_count); }

  int64_t Count() const {
    return static_cast<int64_t>(
               config_problems.size() + file_problems.size() + in_bad_ul_dir.size() +
               index_problems.size() + unrecorded_files.size() + partial_records.size() +
               left_in_hs_ul_dir.size() + pending_journal.size() + sysop_log_problems.size()) +
           MissingFiles() + DuplicateNames() + Waiting();
  }

 private:
  template <typename T>
  static int64_t Total(const std::vector<T>& listed, int64_t count) {
    return std::max(count, static_cast<int64_t>(listed.size()));
  }
};

}  // namespace tovra

#endif  // TOVRA_INSPECT_CHECK_FINDINGS_H_
