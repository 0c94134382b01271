// The journal that a stopped run of the door leaves in its node's state
// directory (.tovra\TOVRA.JNL): the next run on that node completes what it
// holds before its own work. And a journal that an earlier release left in
// the node directory itself (TOVRA.JNL), which the next run takes in or,
// where callers' files come into the node directory, never carries out.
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

/// The journal in the node's state directory and one in the node directory
/// itself, those that are there, each with what the next run would
/// complete of it, step by step, or why it would set it aside instead, the
/// latter first with what the next run does with it there. Reads no more of
/// a journal than a journal can hold; opens every file for reading only and
/// changes nothing.
std::vector<PendingJournal> DescribePendingJournals(Dos& dos, const Settings& settings);

}  // namespace tovra

#endif  // TOVRA_INSPECT_PENDING_JOURNAL_H_
