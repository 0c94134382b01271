// Finishing what a stopped run began: the crash journal it left in the node
// directory carried out, each step only if it is not done yet.
#ifndef TOVRA_MAIN_RECOVERY_H_
#define TOVRA_MAIN_RECOVERY_H_

#include <cstdint>
#include <string>
#include <vector>

#include "config/settings.h"
#include "door/door_kit.h"
#include "dos/dos.h"
#include "records/journal.h"

namespace tovra {

/// What the runs before this one on the node have done of its HS.LOG.
struct Recovery {
  /// How many bytes of this run's HS.LOG an earlier run was made of (an
  /// interrupted one that the journal finished, or the last complete one):
  /// this run goes on after them.
  int64_t hs_log_done = 0;
  /// Files of this HS.LOG that that run put in place: the caller is asked
  /// for their descriptions even if nothing is left for this run.
  uint32_t files_of_this_log = 0;
};

/// Finishes the work of the journal TOVRA.JNL, when there is one: every
/// received file it planned moved and recorded, the caller credited for the
/// files that got in place, the sysop log lines written, each only if not
/// done yet; a step that can never be done (its file gone, its name taken)
/// dropped with a sysop log line; then one line saying the interrupted run
/// was completed, and the journal removed (TOVRA.DON keeps what it did). A
/// torn journal was written by a run that had changed nothing yet: it is
/// removed. Without a journal, the note TOVRA.DON of the last complete run
/// tells what it did of this HS.LOG. A failure that may pass
/// (a full disk, an I/O error, a lock not had) stops the run and keeps the
/// journal. A journal that a run of `settings` could not have written, or
/// that this program cannot read, is set aside and not carried out
/// (main/journal_validation.h). Keeps the names of the run's own files
/// first (JournalFile::ReserveNames).
Recovery FinishInterruptedRun(Dos& dos, DoorKit& kit, const Settings& settings);

/// What `done` (the note of the last complete run on the node) leaves for
/// this run: when it was made of this run's HS.LOG (as far as it went),
/// this run goes on after that part.
Recovery AlreadyDone(Dos& dos, const std::optional<JournalDone>& done);

/// The CRC-32 of the first `length` bytes of HS.LOG; false when it is
/// shorter.
bool HsLogPrefix(Dos& dos, int64_t length, uint32_t* crc);

/// What finishing a journal would do, step by step, as tovra-inspect shows
/// it; reads, changes nothing.
std::vector<std::string> DescribeJournal(Dos& dos, const JournalContents& journal);

}  // namespace tovra

#endif  // TOVRA_MAIN_RECOVERY_H_
