// Which entry of an archive is its DIZ: the rules every archive reader of
// tovra-diz shares, whatever the format.
#ifndef TOVRA_ARCHIVE_DIZ_PICK_H_
#define TOVRA_ARCHIVE_DIZ_PICK_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "archive/diz_scan.h"

namespace tovra {

/// How good a DIZ an entry is: lower is better.
struct DizRank {
  size_t depth;  // folders above it
  int name;      // 0 FILE_ID.DIZ, 1 DESC.SDI
  bool operator<(const DizRank& o) const {
    return depth != o.depth ? depth < o.depth : name < o.name;
  }
};

/// The rank of an entry with this path, or nothing when it is no DIZ or
/// its path leaves the archive's top (".." components, a root, a drive).
/// Both "/" and "\" separate folders; empty and "." components count for
/// nothing ("./FILE_ID.DIZ" is at the top).
std::optional<DizRank> DizRankOfPath(std::string_view path);

/// A scan that ends with `outcome` and no DIZ.
DizScan ScanEnding(DizScan::Outcome outcome);

/// How the reading of an entry's data ended, in the readers of formats
/// that libarchive lacks.
enum class EntryRead { kRead, kBroken, kUnsupported };
/// Where a read ends the scan: nothing when the entry was read, else
/// kNotReadable (broken data) or kUnsupported (a method left out).
std::optional<DizScan> EndOfRead(EntryRead read);

/// How a walk through the entries of an archive, by a reader of tovra-diz's
/// own, ended.
enum class WalkEnd {
  kEnd,      // every entry was walked
  kBroken,   // a header is broken, or the archive ends inside an entry
  kTooMany,  // more entries than max_entries
  kStopped,  // the walker was told to stop
};
/// The scan that a walk's end gives, when it is not kEnd nor kStopped.
std::optional<DizScan> EndOfWalk(WalkEnd end);

/// The best DIZ of the entries seen so far: one at the top level before
/// one in a folder, FILE_ID.DIZ before DESC.SDI at the same depth, the
/// first of equal rank.
class DizPick {
 public:
  /// The rank of a regular entry with this path, when it would be better
  /// than the best so far (its data is then worth reading).
  std::optional<DizRank> Wanted(std::string_view path) const;
  void Take(DizRank rank, std::string text, std::string entry);
  /// A top-level FILE_ID.DIZ is taken: none better can come.
  bool Settled() const { return best_ && best_->depth == 0 && best_->name == 0; }
  bool found() const { return best_.has_value(); }
  /// The scan's end when every entry was looked at, or the search was
  /// settled: kFound with the best DIZ, else kNone.
  DizScan Result();

 private:
  std::optional<DizRank> best_;
  std::string text_;
  std::string entry_;
};

}  // namespace tovra

#endif  // TOVRA_ARCHIVE_DIZ_PICK_H_
