// Finishing what a stopped run began: the crash journal it left in the
// node's state directory carried out, each step only if it is not done yet.
#ifndef TOVRA_UPLOAD_RECOVERY_H_
#define TOVRA_UPLOAD_RECOVERY_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/settings.h"
#include "door/door_kit.h"
#include "dos/dos.h"
#include "records/journal.h"
#include "upload/node_state_setup.h"

namespace tovra {

/// What the runs before this one on the node have done of its HS.LOG.
struct Recovery {
  /// How many bytes of this run's HS.LOG an earlier run was made of (an
  /// interrupted one that the journal finished, or the last complete one):
  /// this run goes on after them.
  int64_t hs_log_done = 0;
  /// Files of this HS.LOG that that run put in place, counted on in the
  /// note of this run. (They are no files of this run: a run that puts
  /// none in place asks for no description.)
  uint32_t files_of_this_log = 0;
  /// Whether that part was done by an earlier complete run (TOVRA.DON), not
  /// by the journal that this run finished: the run then says that it
  /// skips it.
  bool done_before = false;
  /// The caller that part was done for (his record), where the note says:
  /// the rest of that HS.LOG is his.
  std::optional<int16_t> begun_for;
};

/// HS.LOG as a run finds it: the file's stamp and the CRC-32 of its first
/// bytes.
struct HsLogSeen {
  FileStamp stamp;
  uint32_t crc = 0;
  /// False when the file is shorter than the bytes asked for.
  bool long_enough = false;
};

/// What finishing the node's journal came to.
struct JournalFinished {
  /// What making the node's state ready found (PrepareNodeState).
  NodeStateFound state;
  /// A journal was carried out.
  bool completed = false;
  /// Of a run's journal: what it did of its HS.LOG (TOVRA.DON holds it
  /// now).
  std::optional<JournalDone> done;
  /// Of an admission's (tovra --admit): its step, the held file put in
  /// place.
  std::optional<JournalStep> admitted;
};

/// Makes the node's state ready, then carries out or sets aside the
/// journal .tovra\TOVRA.JNL, when there is one, as FinishInterruptedRun
/// says, and nothing more: HS.LOG is not looked at (tovra --admit finishes
/// a journal first, in a node directory that may hold no HS.LOG).
JournalFinished FinishInterruptedJournal(Dos& dos, DoorKit& kit, const Settings& settings);

/// Makes the node's state ready first (upload/node_state_setup.h: the
/// state directory made, an earlier release's journal, note and list of
/// held files there taken in or left alone), then finishes the work of the
/// journal .tovra\TOVRA.JNL, when there is one: every
/// received file it planned moved and recorded, the caller credited for the
/// files that got in place, the sysop log lines written, each only if not
/// done yet; a step that can never be done (its file gone, its name taken)
/// dropped with a sysop log line; then one line saying the interrupted run
/// was completed, and the journal removed (its note TOVRA.DON keeps what it did). A
/// torn journal was written by a run that had changed nothing yet: it is
/// removed. Without a journal, the note of the last complete run tells what
/// it did of this HS.LOG. The caller held, renamed or gone from the user list
/// since, and the data file packed since, are met as
/// records/journal_caller.h and RecordsPresent say: none of it sets the
/// journal aside. A failure that may pass
/// (a full disk, an I/O error, a lock not had) stops the run and keeps the
/// journal, with one line on the local screen and in the sysop log naming
/// the journal (a failure that comes back at every run keeps the node
/// stopping until the sysop acts, and says why each time). The checks
/// still to make (the upload tester, the FILE_ID.DIZ import) are made for
/// the journal's caller, with the current `settings`' checks in the
/// journal's directories; nothing of them is sent to the caller now on
/// the line.
/// A journal that a run of `settings` could not have written, or that this
/// program cannot read, is set aside and not carried out
/// (records/journal_validation.h, upload/journal_set_aside.h). The
/// journal of an interrupted admission (tovra --admit) is finished the same
/// way, with its own line ("Completed the interrupted admission of
/// \"NAME\" for John Smith"); it did nothing of any HS.LOG.
Recovery FinishInterruptedRun(Dos& dos, DoorKit& kit, const Settings& settings);

/// What `done` (the note of the last complete run on the node, or of the
/// journal just finished) leaves for this run: when it was made of this
/// run's HS.LOG, the same file (its stamp, where the note has one) with
/// the same bytes as far as it went, this run goes on after that part.
Recovery AlreadyDone(Dos& dos, const std::optional<JournalDone>& done);

/// HS.LOG's stamp and the CRC-32 of its first `length` bytes.
HsLogSeen SeeHsLog(Dos& dos, int64_t length);

}  // namespace tovra

#endif  // TOVRA_UPLOAD_RECOVERY_H_
