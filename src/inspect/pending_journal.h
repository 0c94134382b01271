// The journal that a stopped run of the door leaves in its node directory,
// TOVRA.JNL: the next run on that node completes what it holds before its
// own work.
#ifndef TOVRA_INSPECT_PENDING_JOURNAL_H_
#define TOVRA_INSPECT_PENDING_JOURNAL_H_

#include <optional>
#include <string>
#include <vector>

#include "config/settings.h"
#include "dos/dos.h"

namespace tovra {

struct PendingJournal {
  std::string file;  // its DOS path
  /// What the next run would complete, a line each.
  std::vector<std::string> steps;
};

/// The journal in the node directory (the current one), or nothing when
/// there is none, with what the next run would complete of it, step by
/// step, or why it would set it aside instead. Reads no more of it than a
/// journal can hold; opens every file for reading only and changes nothing.
std::optional<PendingJournal> DescribePendingJournal(Dos& dos, const Settings& settings);

}  // namespace tovra

#endif  // TOVRA_INSPECT_PENDING_JOURNAL_H_
