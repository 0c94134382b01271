// The crash journal on disk, TOVRA.JNL in the node's state directory
// (records/node_state.h; the format is in records/journal.h).
#ifndef TOVRA_RECORDS_JOURNAL_FILE_H_
#define TOVRA_RECORDS_JOURNAL_FILE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dos/dos.h"
#include "records/journal.h"

namespace tovra {

class JournalFile {
 public:
  /// The journal and the note, in the state directory (kNodeStateDirectory).
  static constexpr std::string_view kPath = ".tovra\\TOVRA.JNL";
  static constexpr std::string_view kDonePath = ".tovra\\TOVRA.DON";
  /// The names a journal is set aside under in the state directory,
  /// TOVRA.J01, TOVRA.J02, ... up to TOVRA.J9999: names that no upload can
  /// take, so that no caller's files keep a journal from being set aside.
  static constexpr int kSetAsideNames = 9999;

  /// What reading a journal found.
  enum class Found {
    kReadable,      // a plan this program wrote, and its marks
    kTorn,          // shorter than its plan, or its CRC-32 does not match
    kOtherVersion,  // a whole journal of another format version
    kTooLarge,      // larger than a journal can be: not read
    kNoPlan,        // its CRC-32 matches, but it holds no plan of this format
  };
  struct Reading {
    Found found = Found::kTorn;
    std::optional<JournalContents> contents;  // kReadable
  };
  /// Reads the journal open as `f`, never more of it than a journal can
  /// hold: the header first, then as much as its plan's length says.
  static Reading Read(Dos& dos, FileHandle f, Site site = std::source_location::current());

  /// Keeps the names of the run's own files in the node directory (the
  /// state directory, and TOVRA.J??, TOVRA.D??, TOVRA.H??: the journal, the
  /// note, the journals set aside and the list of held files of an earlier
  /// release, which kept them there), so that no line of a transfer log
  /// acts on a file of such a name there, whether or not it exists.
  static void ReserveNames(Dos& dos, Site site = std::source_location::current());
  /// The name that the journal would be set aside under now: the first
  /// free one of TOVRA.J01 ... in the state directory; nothing when none is.
  static std::optional<std::string> SetAsideName(Dos& dos);

  /// Writes the plan as a new journal in one write, then syncs it and the
  /// state directory: once this returns, the journal is on the disk. A plan
  /// larger than a journal can hold stops with 101, nothing written.
  static JournalFile Write(Dos& dos, const JournalPlan& plan,
                           Site site = std::source_location::current());
  /// The journal that a stopped run left, opened for reading and writing;
  /// nothing when there is none. A torn journal comes back with no
  /// contents.
  static std::optional<JournalFile> Open(Dos& dos, Site site = std::source_location::current());

  JournalFile(JournalFile&& other) noexcept;
  JournalFile& operator=(JournalFile&&) = delete;
  JournalFile(const JournalFile&) = delete;
  ~JournalFile() = default;

  /// The plan and marks; nothing when the journal is not kReadable.
  const std::optional<JournalContents>& contents() const { return contents_; }
  Found found() const { return found_; }

  /// Notes that line `index` (a step, or an extra line) was written at
  /// `offset` of the sysop log. Not synced: after a power cut a mark may be
  /// lost while its line stays.
  void MarkLine(size_t index, int64_t offset, Site site = std::source_location::current());
  /// Keeps `step` as what the checks of pending step `index` decided, in
  /// place of it; not synced (Sync, once the last check is decided, puts
  /// them all on the disk before any of them is acted on). Anything torn
  /// after the last whole decision is cut off first.
  void Decide(size_t index, const JournalStep& step, Site site = std::source_location::current());
  /// Writes what was written to the journal through to the disk.
  void Sync(Site site = std::source_location::current());
  /// Notes the credit about to be written, and syncs it: it is on the disk
  /// before the user record is written.
  void MarkCredit(const JournalCredit& credit, Site site = std::source_location::current());

  /// Keeps `done` in TOVRA.DON (synced), then closes and erases the
  /// journal: at no moment is neither there. The erasure is not synced: a
  /// journal back after a power cut is one whose every step the next run
  /// finds done.
  void Remove(const JournalDone& done, Site site = std::source_location::current());
  /// Erases a torn journal, which nothing was done of (unsynced too: back
  /// after a power cut, it is torn still).
  void RemoveTorn(Site site = std::source_location::current());
  /// Closes and erases the journal of an admission (a plan made of no
  /// HS.LOG), and syncs the state directory: TOVRA.DON, the note of the
  /// last run's HS.LOG, stays as it is.
  void RemoveLeavingNote(Site site = std::source_location::current()) { RemoveTorn(site); }
  /// Closes the journal and gives it the first free name of TOVRA.J01 ...
  /// in the state directory, never replacing one set aside before; returns
  /// that name (a DOS path). Stops with 5 when every one is taken.
  std::string SetAside(Site site = std::source_location::current());

  /// What the last complete run on the node did, as the note at `path`
  /// keeps it; nothing when no run has left that, or it is torn.
  static std::optional<JournalDone> ReadDone(Dos& dos, std::string_view path = kDonePath,
                                             Site site = std::source_location::current());

 private:
  JournalFile(Dos& dos, FileHandle file, Reading reading)
      : dos_(dos), file_(file), found_(reading.found), contents_(std::move(reading.contents)) {}

  void WriteAt(int64_t offset, const std::string& bytes, Site site);

  Dos& dos_;
  FileHandle file_;
  bool open_ = true;
  Found found_ = Found::kReadable;
  std::optional<JournalContents> contents_;
};

}  // namespace tovra

#endif  // TOVRA_RECORDS_JOURNAL_FILE_H_
