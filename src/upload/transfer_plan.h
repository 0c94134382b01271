// The transfer log pass, first half: HS.LOG read and every line decided,
// nothing changed yet, so that the whole plan can go into the crash journal
// before the first BBS file changes.
#ifndef TOVRA_UPLOAD_TRANSFER_PLAN_H_
#define TOVRA_UPLOAD_TRANSFER_PLAN_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/stop.h"
#include "records/journal.h"
#include "upload/upload_run.h"

namespace tovra {

/// What a file line of HS.LOG says (see TransferFile) from the rest of the
/// line after its outcome code.
TransferFile ParseTransferLine(std::string_view log_rest);

struct TransferPlan {
  /// What each line will do, in the order of HS.LOG.
  std::vector<JournalStep> steps;
  /// How many bytes of HS.LOG the plan was made of, and how many of its
  /// lines it skipped as done by an earlier run.
  int64_t hs_log_bytes = 0;
  int64_t skipped_lines = 0;
  /// Without `plan_rest`: the lines after the skipped part, left alone.
  int64_t left_lines = 0;
  /// The stop that ended the reading early (a run-time error at a line, the
  /// caller gone): the steps planned before it are carried out, then the
  /// run stops with it.
  std::optional<Stop> stopped;

  /// Whether any step puts a received file in place.
  bool Receives() const;
  /// Whether any step waits for its checks (the tester, the FILE_ID.DIZ
  /// import).
  bool Pending() const;
  /// Whether any step changes a file (moves, erases or records one).
  bool Changes() const;
};

/// Shows the program's banner to the caller and reads HS.LOG, from byte
/// `skip` on (the part that an interrupted run of the same HS.LOG has
/// already done), deciding for each line what it will do, with the
/// duplicate check when the settings turn it on; a received file that the
/// upload tester or the FILE_ID.DIZ import is to look at is planned as a
/// step still to check (see upload/pending_checks.h). Changes no file.
/// Without `plan_rest` nothing after that part is planned: its lines are
/// only counted.
TransferPlan PlanTransferLog(UploadRun& run, int64_t skip, bool plan_rest = true);

}  // namespace tovra

#endif  // TOVRA_UPLOAD_TRANSFER_PLAN_H_
