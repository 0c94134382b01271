// Bringing the index by content (records/upload_index.h) up to the upload
// directory as it stands: every regular file of TAG_UL_DIR listed with its
// stamp, those that the index holds with the same stamp kept as they are,
// the others read (their bytes hashed, an archive's files read by
// tovra-diz), and the whole index written anew and put in place under the
// data file's lock. A run does it, within a bound on the caller's wait,
// when the directory has changed since the index last held all of it (the
// sysop copied files in by hand, the BBS moved some); tovra --index does it
// for the whole area, as long as that takes.
#ifndef TOVRA_UPLOAD_INDEX_REFRESH_H_
#define TOVRA_UPLOAD_INDEX_REFRESH_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "dos/dos.h"

namespace tovra {

/// Where an index lies and what it is of.
struct IndexPlace {
  std::string tag_ul_dir;    // the directory whose files it holds
  std::string uploads_path;  // the data file: the index lies beside it, changed under its lock
  std::string path;          // the index
  std::string new_path;      // where a new index is written before it takes the index's place

  static IndexPlace Of(const std::string& tag_ul_dir, const std::string& uploads_path);
};

/// How far a refresh has come.
struct RefreshProgress {
  int64_t files = 0;       // the directory's files
  int64_t to_read = 0;     // of them, those to be read
  int64_t read = 0;        // read so far
  int64_t bytes = 0;       // the bytes of the files to be read
  int64_t bytes_read = 0;  // read so far
};

struct RefreshOptions {
  /// Called at least once a second.
  std::function<void()> tick = [] {};
  /// Past it, no more files are read: what is left is for later.
  std::optional<std::chrono::steady_clock::time_point> deadline;
  /// Called after each file read (tovra --index's progress bar).
  std::function<void(const RefreshProgress&)> progress;
  /// Puts what is read so far in place every so often (after 64 files read,
  /// then each time as many files as are in place by then, or a GiB more),
  /// so that a refresh killed midway has lost little of its work
  /// (tovra --index).
  bool as_it_goes = false;
};

struct RefreshReport {
  RefreshProgress done;
  int64_t kept = 0;        // files the index held unchanged: not read again
  int64_t unindexed = 0;   // files left to read: no time, or changed while read
  int64_t unreadable = 0;  // files that could not be opened to be read
  /// The old index was damaged or of another directory: nothing of it was
  /// used.
  bool old_damaged = false;
  /// The index now holds every file of the directory as it stands (but the
  /// unreadable ones).
  bool complete = false;
};

/// Brings the index at `place` up to its directory; see the top of this
/// file. Stops as the Dos seam does (a directory missing, a disk full).
RefreshReport RefreshIndex(Dos& dos, const IndexPlace& place, const RefreshOptions& options);

/// Writes the index at `place` anew with everything it holds (more buckets
/// for more entries), under the data file's lock, which the caller holds;
/// the header's complete_at follows the index through its own change of the
/// directory when it was current before.
void CompactIndex(Dos& dos, const IndexPlace& place);

/// Puts an empty index at `place` in place of the one there (a damaged
/// one, or one of another directory), under the data file's lock, which the
/// caller holds: the next refresh fills it.
void ClearIndex(Dos& dos, const IndexPlace& place);

}  // namespace tovra

#endif  // TOVRA_UPLOAD_INDEX_REFRESH_H_
