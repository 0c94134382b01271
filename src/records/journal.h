// The crash journal, TOVRA.JNL in the node's state directory
// (records/node_state.h): what a run is about to do to the BBS files,
// written whole and synced before it changes any of them, so that the next
// run on the node can finish it exactly once.
//
// Layout (integers little-endian; a text is a 16-bit length and its bytes;
// an upload record its 147 bytes; a stamp 64-bit device, inode, size,
// modification and change times in nanoseconds):
//   0    8  magic "TOVRAJNL"
//   8    2  version, 3 (2: no earlier_records, carried out as if each were
//            0; 1: no stamp, no checks byte, decoded, but a run sets it
//            aside)
//   10   4  length of the plan in bytes
//   14   4  CRC-32 of the plan
//   18      the plan: written once, never changed
//     text uploads_path, text users_path, text sysop_log_path,
//     text tag_ul_dir, text hs_ul_dir
//     16-bit caller (signed), text caller_name, 8-bit held
//     64-bit hs_log_bytes, 32-bit hs_log_crc, stamp hs_log_stamp
//     64-bit first_record, 8-bit hour, 8-bit minute
//     32-bit step count, then per step:
//       8-bit kind (1 to 10; 1 to 7 in version 2), 8-bit checks, text
//       source, text target,
//       64-bit device, 64-bit inode, 147-byte record, 32-bit kbytes,
//       text log_line, 32-bit earlier_records
//   (at most Journal::kMaxPlanBytes bytes, Journal::kMaxSteps steps)
//   then the marks, each with a check of its own, so that a mark torn or
//   never written reads as none:
//     a line mark per step and three more (the summary line, the credit
//     line, the line that says the run was completed): 64-bit offset in the
//     sysop log where the line was written, 32-bit check;
//     the credit: 8-bit state (1: written), the caller's UploadKbytes and
//     UploadCount before the credit and after it (6 + 2 bytes each), 32-bit
//     check.
//   then the decisions of the checks, appended one by one as each step
//     still to check is decided: 32-bit length L, 32-bit CRC-32 of the L
//     bytes that follow, 32-bit step index, the step as in the plan. The
//     first one torn, or that does not decide a step still to check, ends
//     them.
#ifndef TOVRA_RECORDS_JOURNAL_H_
#define TOVRA_RECORDS_JOURNAL_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos.h"
#include "records/real6.h"
#include "records/upload_record.h"
#include "textutil/crc32.h"

namespace tovra {

/// One line of the transfer log as the run will carry it out (what each
/// kind comes to: records/step_assessment.h).
struct JournalStep {
  enum class Kind : uint8_t {
    kMove = 1,    // move the received file to `target`, append `record`
    kRecord = 2,  // a received file that stays where it is: append `record`
    kErase = 3,   // erase a failed upload, or a file that a check refused
    kNote = 4,    // a line left alone: only its sysop log line
    // A file that failed the upload test: moved to `target` in BAD_UL_DIR,
    // never replacing a file there (a name taken leaves it where it is); no
    // record.
    kMoveToBad = 5,
    // kMove with the duplicate check on: a target name taken when the file
    // is moved makes it a duplicate, not recorded, left where it is (6) or
    // erased (7).
    kMoveUnlessTaken = 6,
    kMoveElseErase = 7,
    // A copy of a file on the BBS (the duplicate check by content) with
    // KILL_BAD_UL on: erased, unless the file it is a copy of, `target` in
    // TAG_UL_DIR, no longer holds the same bytes (8) or the same files (9)
    // when the erasure comes; then left where it is. No record.
    kEraseSameBytes = 8,
    kEraseSameFiles = 9,
    // A file held in BAD_UL_DIR that the sysop admits (tovra --admit):
    // moved from there (`source`, directly inside BAD_UL_DIR) to `target`
    // in the upload directory, `record` appended; the one step of a plan
    // made of no HS.LOG.
    kAdmit = 10,
  };
  static constexpr uint8_t kLastKind = 10;
  /// Kinds 8 to 10 came with version 3: a journal of version 2 has none.
  static constexpr uint8_t kLastKindOfVersion2 = 7;

  Kind kind = Kind::kNote;
  /// The checks still to make before the step is decided, a bit each
  /// (records/upload_checks.h); 0: decided. A step still to check is
  /// carried out by no one: its checks decide it first, and the journal
  /// keeps what they decided. Until then `kind` and the rest are what it
  /// does if it passes.
  uint8_t checks = 0;
  std::string source;   // the moves, kErase: the path as the transfer log gives it
  std::string target;   // the moves: the DOS path it is moved to; 8, 9: the file copied
  FileId source_id;     // the moves, kErase: the file as it was when planned
  UploadRecord record;  // kMove, kRecord, kMoveUnlessTaken, kMoveElseErase
  uint32_t kbytes = 0;  // as `record`: the file's kilobytes
  /// The sysop log line that follows the step (two lines, CR LF between
  /// them, for a file whose description came from its FILE_ID.DIZ); may be
  /// empty.
  std::string log_line;
  /// As `record`: how many records of the data file had its identity (file
  /// name, uploader, date and size: RecordIdentity, records/step_assessment.h)
  /// when the plan was made. The run's own records are those beyond them,
  /// wherever they lie in the data file by then (the BBS may have packed it).
  uint32_t earlier_records = 0;

  /// Whether checks are still to be made before the step is decided.
  bool Pending() const { return checks != 0; }
  /// The file that the checks of a pending step look at: the file to move,
  /// or the file that stays where it is (HS_UL_DIR equal to TAG_UL_DIR).
  const std::string& CheckedPath() const { return source.empty() ? target : source; }
};

/// What a run will do, as its journal holds it.
struct JournalPlan {
  // The files, as DOS paths of the run's configuration.
  std::string uploads_path;
  std::string users_path;
  std::string sysop_log_path;
  std::string tag_ul_dir;
  std::string hs_ul_dir;
  // The caller: his record in the user list, his name as the records carry
  // it, and whether his uploads wait for validation (no credit then).
  int16_t caller = 0;
  std::string caller_name;
  bool held = false;
  // The part of HS.LOG the plan was made of: its length and CRC-32, and
  // the file it was read from (nothing in a journal of version 1).
  uint64_t hs_log_bytes = 0;
  uint32_t hs_log_crc = 0;
  std::optional<FileStamp> hs_log_stamp;
  // The data file's record count when the plan was made (the run's records
  // were appended after it; a pack of the data file may have moved them
  // since).
  int64_t first_record = 0;
  // The clock of the summary line.
  uint8_t hour = 0;
  uint8_t minute = 0;
  std::vector<JournalStep> steps;
};

/// The credit, as the journal keeps it while it is written: the caller's
/// counters before it and after it.
struct JournalCredit {
  Real6 kbytes_before;
  uint16_t count_before = 0;
  Real6 kbytes_after;
  uint16_t count_after = 0;

  bool operator==(const JournalCredit&) const = default;
};

/// The marks, after the plan: where each sysop log line went, and the
/// credit once it is being written.
struct JournalMarks {
  std::vector<std::optional<int64_t>> lines;  // steps, then kSummaryLine, ...
  std::optional<JournalCredit> credit;
};

/// What the last run on the node that put received files in place did,
/// kept after its journal is gone, in TOVRA.DON: the part of HS.LOG it was
/// made of (its length and CRC-32), the HS.LOG file itself (its stamp), the
/// caller it was begun for and the files it put in place. A run with the
/// same HS.LOG file, holding the same bytes, goes on after that part, so
/// that a transfer log done once is never done twice (where the files stay
/// in the upload directory, nothing else would tell); another file with the
/// same bytes is a new transfer. The rest of it is that caller's.
//
// Layout, version 2: magic "TOVRADON" (8), 16-bit version 2, 64-bit
// hs_log_bytes, 32-bit hs_log_crc, 32-bit files, 16-bit caller (signed),
// the stamp (64-bit device, inode, size, modification and change times in
// nanoseconds), 32-bit CRC-32 of the 60 bytes after the magic. Version 1
// (28 bytes: no version, no caller, no stamp) is still read, and then
// matched by its bytes alone.
struct JournalDone {
  uint64_t hs_log_bytes = 0;
  uint32_t hs_log_crc = 0;
  uint32_t files = 0;
  std::optional<FileStamp> hs_log_stamp;  // nothing in a note of version 1
  std::optional<int16_t> caller;          // his record; nothing in version 1

  static constexpr char kMagic[9] = "TOVRADON";
  static constexpr uint16_t kVersion = 2;
  static constexpr size_t kSize = 72;
  static constexpr size_t kSizeVersion1 = 28;
  std::string Encode() const;
  /// Nothing when the bytes are torn or not such a note.
  static std::optional<JournalDone> Decode(std::string_view bytes);
};

/// A journal as read back: its plan (the steps that checks decided since
/// in place of the pending ones), where its marks begin, the marks, and
/// where the next decision goes.
struct JournalContents {
  /// The format version it was written in (its decisions keep its steps'
  /// layout).
  uint16_t version = 0;
  JournalPlan plan;
  int64_t marks_start = 0;
  JournalMarks marks;
  int64_t decisions_end = 0;
};

class Journal {
 public:
  static constexpr char kMagic[9] = "TOVRAJNL";
  static constexpr uint16_t kVersion = 3;
  /// The oldest version that a run carries out: a journal that the release
  /// before left (a version 2 one has no earlier_records: each is taken as
  /// 0).
  static constexpr uint16_t kOldestVersionCarriedOut = 2;
  static constexpr size_t kHeaderSize = 18;
  static constexpr size_t kLineMarkSize = 12;
  static constexpr size_t kCreditMarkSize = 21;

  /// The line marks after the steps' own.
  enum ExtraLine : size_t { kSummaryLine = 0, kCreditLine = 1, kCompletedLine = 2 };
  static constexpr size_t kExtraLines = 3;

  /// The most a journal can hold: a plan of more steps or more bytes is
  /// none that this program writes, and a file larger than such a journal
  /// is not read.
  static constexpr size_t kMaxSteps = 4096;
  static constexpr size_t kMaxPlanBytes = size_t{4} << 20;
  static constexpr size_t kMaxDecisionBytes = size_t{4} << 20;
  static constexpr int64_t kMaxFileSize = kHeaderSize + kMaxPlanBytes +
                                          (kMaxSteps + kExtraLines) * kLineMarkSize +
                                          kCreditMarkSize + kMaxDecisionBytes;

  /// The whole file as it is first written: header, plan and empty marks.
  /// `marks_start` is set to where the marks begin. (A `version` before
  /// kVersion, from kOldestVersionCarriedOut on, writes a journal as the
  /// release before did, for the tests of what a run does with one.)
  static std::string Encode(const JournalPlan& plan, int64_t* marks_start,
                            uint16_t version = kVersion);
  /// A journal read back, or nothing when it is torn: too short, another
  /// magic or version, or a plan whose CRC-32 does not match, or one that
  /// is no plan (more than kMaxSteps steps among them). A mark torn, never
  /// written or past the end reads as none.
  static std::optional<JournalContents> Decode(std::string_view bytes);

  /// The index of an extra line's mark, after the marks of `steps` steps.
  static size_t ExtraIndex(size_t steps, ExtraLine line) { return steps + line; }
  /// Where the mark of line `index` lies, and its bytes for a line written
  /// at `offset` of the sysop log.
  static int64_t LineMarkAt(int64_t marks_start, size_t index) {
    return marks_start + static_cast<int64_t>(index * kLineMarkSize);
  }
  static std::string LineMark(size_t index, int64_t offset);
  /// Where the credit mark lies, and its bytes.
  static int64_t CreditMarkAt(int64_t marks_start, size_t steps) {
    return LineMarkAt(marks_start, steps + kExtraLines);
  }
  static std::string CreditMark(const JournalCredit& credit);
  /// Where the marks end and the decisions begin.
  static int64_t MarksEnd(int64_t marks_start, size_t steps) {
    return CreditMarkAt(marks_start, steps) + static_cast<int64_t>(kCreditMarkSize);
  }
  /// The bytes that keep `step` as what the checks of step `index` decided,
  /// in a journal of format `version` (its steps' layout).
  static std::string Decision(size_t index, const JournalStep& step, uint16_t version = kVersion);
};

}  // namespace tovra

#endif  // TOVRA_RECORDS_JOURNAL_H_
