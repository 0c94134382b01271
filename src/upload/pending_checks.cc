#include "upload/pending_checks.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "dos/text_file.h"

#include "dos/dos_path.h"
#include "records/upload_checks.h"
#include "records/upload_lines.h"
#include "upload/admission.h"
#include "upload/check_time.h"
#include "upload/content_check.h"
#include "upload/diz_import.h"
#include "upload/upload_testing.h"

namespace tovra {

JournalStep MakeChecks(UploadRun& run, const std::vector<JournalStep>& steps, size_t index) {
  const JournalStep& pending = steps[index];
  const Settings& settings = run.settings;
  if (Asks(pending.checks, kContentCheck) && run.content != nullptr) {
    if (std::optional<JournalStep> copy = run.content->Check(steps, index)) return *copy;
  }
  TransferFile file;
  file.path = pending.CheckedPath();
  file.file_name = pending.record.FileName();
  file.size_blocks = pending.record.SizeBlocks();
  file.kbytes = static_cast<uint16_t>(pending.kbytes);
  file.usable = true;

  JournalStep step = pending;
  step.checks = 0;
  // The file as planned: an entry to act on, or none where it stays.
  Admission admitted{std::nullopt, pending.source_id, pending.source};
  if (Asks(pending.checks, kTesterCheck)) {
    if (settings.ul_test.empty()) {
      JournalStep left;
      left.record.SetFileName(file.file_name);
      left.log_line = FailedTestLine(file.file_name, false, "no UL_TEST to run", "", kLeftInPlace);
      return left;
    }
    UploadTestVerdict verdict = TestUpload(run, file);
    if (!verdict.passed()) return RefuseFailedUpload(run, file, verdict);
    // The tester may have put another file in its place: the one there now.
    admitted = AdmitTransferFile(run, file, true);
    if (admitted.refusal) {
      JournalStep left;
      left.log_line = ReportLeftAlone(run, file.path, file, *admitted.refusal);
      return left;
    }
    if (!admitted.entry.empty()) {
      step.source = InDirectory(settings.hs_ul_dir, admitted.entry);
      step.source_id = admitted.id;
    }
  }
  if (Asks(pending.checks, kDizCheck)) ImportDescription(run, file, admitted, step);
  return step;
}

namespace {

// The checks' time ran out without the caller: the steps still to check
// are left in the journal for the next run on the node, as after a kill,
// with one line on the local screen and in the sysop log; then the run
// ends with the caller's stop.
[[noreturn]] void LeaveTheRest(UploadRun& run, JournalFile& journal) {
  const JournalPlan& plan = journal.contents()->plan;
  const size_t left = static_cast<size_t>(std::count_if(
      plan.steps.begin(), plan.steps.end(), [](const JournalStep& s) { return s.Pending(); }));
  const std::string line = ChecksLeftLine(left);
  run.kit.WriteLocalLine(std::string_view(line).substr(3));
  AppendFile sysop_log(run.dos, plan.sysop_log_path);
  sysop_log.WriteLine(line);
  sysop_log.Close();
  run.kit.EndHold();
  throw Stop::Exit(kExitCarrierLost);  // not reached: the hold kept the caller's stop
}

}  // namespace

void DecidePendingSteps(UploadRun& run, JournalFile& journal) {
  const std::vector<JournalStep>& steps = journal.contents()->plan.steps;
  bool any = false;
  for (size_t i = 0; i < steps.size(); ++i) {
    if (!steps[i].Pending()) continue;
    run.kit.CheckClock();
    if (ChecksTimeUp(run.kit)) LeaveTheRest(run, journal);
    std::optional<JournalStep> decided;
    try {
      decided = MakeChecks(run, steps, i);
    } catch (const ChecksOutOfTime&) {
      LeaveTheRest(run, journal);
    }
    journal.Decide(i, *decided);
    if (run.content != nullptr) run.content->Decided(i, steps[i]);
    any = true;
  }
  // One sync for every decision, before any step is carried out: a step
  // acted on whose decision a power cut took would be checked again, its
  // file moved or its record there already. (A run that leaves the rest to
  // the next one carries out none of them.)
  if (any) journal.Sync();
}

}  // namespace tovra
