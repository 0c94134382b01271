// The duplicate check by content (DUPE_CONTENT = Y): is a received file's
// content already on the BBS? Its bytes those of a file of TAG_UL_DIR (the
// same size and SHA-256), or, for an archive, its files those of an
// archive there (the same sizes and CRC-32s, whatever the format: a zip
// packed again as 7z); or the same of a file that the run puts in place
// before it. The files of TAG_UL_DIR are found through the index
// (records/upload_index.h), made current first when the directory changed
// since it last held all of it, within a bound on the caller's wait.
//
// Only evidence that holds refuses a file: an index entry makes a file a
// copy only while the file it names is there with the very stamp it holds,
// and an erasure of a copy waits until it is carried out, when it compares
// the two files again (journal kinds kEraseSameBytes, kEraseSameFiles).
// A move made with the check on finds the index again under the data
// file's lock, so that of two nodes putting the same bytes in place at
// once one does, and the file put in place goes into the index under the
// same lock.
#ifndef TOVRA_UPLOAD_CONTENT_CHECK_H_
#define TOVRA_UPLOAD_CONTENT_CHECK_H_

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "config/settings.h"
#include "door/door_kit.h"
#include "dos/dos.h"
#include "records/journal.h"
#include "records/upload_index.h"
#include "upload/file_content.h"
#include "upload/index_refresh.h"

namespace tovra {

/// How long a run spends at most reading files of TAG_UL_DIR that the
/// index does not hold (files copied in by hand), while the caller waits.
inline constexpr int kRefreshSeconds = 10;

/// Keeps the names of the index's files (UploadIndex::kNames, beside the
/// data file) for the program, when DUPE_CONTENT is on: no line of HS.LOG
/// acts on a file of such a name.
void ReserveIndexNames(Dos& dos, const Settings& settings);

class ContentCheck {
 public:
  /// For the run whose TAG_UL_DIR, data file, HS_UL_DIR, KILL_BAD_UL and
  /// sysop log `settings` name; `kit` for the caller's clock and the local
  /// screen; `bound`: the most time spent reading files of TAG_UL_DIR that
  /// the index lacks.
  ContentCheck(Dos& dos, DoorKit& kit, const Settings& settings,
               std::chrono::seconds bound = std::chrono::seconds(kRefreshSeconds));

  /// The decision of the check for step `index` of `steps` (one that waits
  /// for it): the step of a copy, not moved, recorded or counted, when its
  /// content is on the BBS or in an earlier step's file that the run puts
  /// in place (erased when KILL_BAD_UL is on and the file lies in
  /// HS_UL_DIR, but only as that step is carried out and the two files are
  /// still the same; else left where it is), the caller told; nothing when
  /// it is no copy, or its file cannot be read as planned. The first call
  /// makes the index current.
  std::optional<JournalStep> Check(const std::vector<JournalStep>& steps, size_t index);
  /// Takes in the decided step `index`: a file that the run puts in place
  /// is one that later steps are compared with.
  void Decided(size_t index, const JournalStep& decided);

  /// What the file of step `index`, open as `received`, holds, as its check
  /// read it when the file is unchanged since, else read now; nothing when
  /// it cannot be read whole. Before the data file's lock is had.
  std::optional<FileContent> ContentForMove(size_t index, FileHandle received);

  /// The file on the BBS that holds `content` (the same bytes, else the
  /// same files), as the index holds it now and that file stands; nothing
  /// when there is none. Under the data file's lock, before a move.
  struct Original {
    std::string name;
    bool same_files = false;
  };
  std::optional<Original> OnTheBbs(const FileContent& content, const FileId& self);
  /// The upload directory now, looked at right before a move.
  std::optional<FileStamp> DirectoryNow();
  /// Takes into the index the file moved into TAG_UL_DIR, open as `moved`,
  /// as `name` there, whose content is `content`; `before` is the directory
  /// right before the move. Under the data file's lock.
  void Placed(const FileContent& content, FileHandle moved, std::string_view name,
              const std::optional<FileStamp>& before);

  /// Whether the file open as `copy`, of a step of kind kEraseSameBytes or
  /// kEraseSameFiles, still holds the same bytes (or files) as the file it
  /// is a copy of, the step's target.
  bool StillSame(const JournalStep& step, FileHandle copy);

 private:
  // Makes the index current, once a run; says so when it cannot be used
  // or is only in part.
  void MakeReady();
  // A line for the sysop log and the local screen.
  void Say(const std::string& line);
  // Says once that the index was found damaged in part, and has it made
  // anew by the next run.
  void NoteDamaged();
  // The clock check of what it reads and runs: the checks' time too while
  // a step is decided (upload/check_time.h).
  std::function<void()> Tick();
  // How the run reads a received file: with the caller's clock, no bound.
  ContentReading Reading();
  bool Verified(const IndexEntry& entry, const FileId& self);

  Dos& dos_;
  DoorKit& kit_;
  const Settings& settings_;
  IndexPlace place_;
  std::chrono::seconds bound_;
  bool ready_ = false;
  bool deciding_ = false;  // within Check: the checks' time counts
  std::optional<FileId> dir_;
  std::optional<UploadIndex> index_;  // for the checks' look-ups; none: not used
  bool damage_said_ = false;
  // The contents of the files that steps decided so far put in place.
  std::map<size_t, FileContent> contents_;
};

}  // namespace tovra

#endif  // TOVRA_UPLOAD_CONTENT_CHECK_H_
