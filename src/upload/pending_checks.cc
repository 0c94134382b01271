#include "upload/pending_checks.h"

#include <string>

#include "dos/dos_path.h"
#include "records/upload_checks.h"
#include "records/upload_lines.h"
#include "upload/admission.h"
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

void DecidePendingSteps(UploadRun& run, JournalFile& journal) {
  const std::vector<JournalStep>& steps = journal.contents()->plan.steps;
  for (size_t i = 0; i < steps.size(); ++i) {
    if (!steps[i].Pending()) continue;
    journal.Decide(i, MakeChecks(run, steps, i));
    if (run.content != nullptr) run.content->Decided(i, steps[i]);
  }
}

}  // namespace tovra
