/*
 * Ranks paths as DIZ candidates, keeps the best one and turns the ends of reads and walks into
 * scan results. A reader asks Wanted before it unpacks an entry, hands the data to Take, and calls
 * Result once at the end. The two End functions return nothing when the reader should carry on.
 */
#include "archive/diz_pick.h"

#include <utility>
#include <vector>

#include "dos/folded_names.h"

namespace tovra {

std::optional<DizRank> DizRankOfPath(std::string_view path) {
  if (path.empty() || path[0] == '/' || path[0] == '\\') return std::nullopt;
  std::vector<std::string_view> parts;
  size_t start = 0;
  // The loop runs one step past the end to close the last component; the size test comes first, so
  // path[i] is not read there. "SUB/./FILE_ID.DIZ" gives two parts and the rank {1, 0}.
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/' || path[i] == '\\') {
      std::string_view part = path.substr(start, i - start);
      if (part == "..") return std::nullopt;
      if (!part.empty() && part != ".") parts.push_back(part);
      start = i + 1;
    }
  }
  // The empty test must come before front(); a path such as "." leaves no parts.
  if (parts.empty() || parts.front().find(':') != std::string_view::npos) return std::nullopt;
  // A path that ends with a separator names a folder.
  if (path.back() == '/' || path.back() == '\\') return std::nullopt;
  int name;
  if (FoldedEqual(parts.back(), "FILE_ID.DIZ")) {
    name = 0;
  } else if (FoldedEqual(parts.back(), "DESC.SDI")) {
    name = 1;
  } else {
    return std::nullopt;
  }
  return DizRank{parts.size() - 1, name};
}

std::optional<DizRank> DizPick::Wanted(std::string_view path) const {
  std::optional<DizRank> rank = DizRankOfPath(path);
  // An equal rank is refused too, which keeps the first of equals.
  if (!rank || (best_ && !(*rank < *best_))) return std::nullopt;
  return rank;
}

DizScan ScanEnding(DizScan::Outcome outcome) {
  DizScan s;
  s.outcome = outcome;
  return s;
}

std::optional<DizScan> EndOfRead(EntryRead read) {
  switch (read) {
    case EntryRead::kBroken:
      return ScanEnding(DizScan::Outcome::kNotReadable);
    case EntryRead::kUnsupported:
      return ScanEnding(DizScan::Outcome::kUnsupported);
    case EntryRead::kRead:
      break;
  }
  return std::nullopt;
}

// Moves the text and path out while best_ stays set, so a second call would still say kFound
// without dependable contents.
DizScan DizPick::Result() {
  DizScan s = ScanEnding(found() ? DizScan::Outcome::kFound : DizScan::Outcome::kNone);
  s.text = std::move(text_);
  s.entry = std::move(entry_);
  return s;
}

// Replaces the best without comparing, so the rank must come from a Wanted call made since the
// last Take.
void DizPick::Take(DizRank rank, std::string text, std::string entry) {
  best_ = rank;
  text_ = std::move(text);
  entry_ = std::move(entry);
}

std::optional<DizScan> EndOfWalk(WalkEnd end) {
  switch (end) {
    case WalkEnd::kBroken:
      return ScanEnding(DizScan::Outcome::kNotReadable);
    case WalkEnd::kTooMany:
      return ScanEnding(DizScan::Outcome::kTooManyEntries);
    case WalkEnd::kEnd:
    case WalkEnd::kStopped:
      break;
  }
  return std::nullopt;
}

}  // namespace tovra
