#include "upload/transfer_steps.h"

#include <utility>

#include "dos/dos_path.h"
#include "records/upload_lines.h"
#include "upload/step_execution.h"

namespace tovra {
namespace {

// The file that step `step` planned, opened again for its move or erase.
FileHandle OpenPlanned(UploadRun& run, const JournalStep& step) {
  ReceivedFile found =
      run.dos.OpenReceived(step.source, run.settings.hs_ul_dir, OpenMode::kReadWrite);
  // The host path is looked for only when the file cannot be had.
  auto call = [&] {
    return FailedCall{"opening", step.source, run.dos.HostPathForReport(step.source)};
  };
  if (found.status == Received::kMissing) RunTimeError(kFileNotFound, call());
  if (found.status != Received::kOpen) RunTimeError(kAccessDenied, call());
  if (found.id != step.source_id) {
    run.dos.Close(found.handle);
    RunTimeError(kAccessDenied, call());
  }
  return found.handle;
}

}  // namespace

void SyncDirectoriesOfSteps(Dos& dos, const std::string& hs_ul_dir,
                            const std::vector<JournalStep>& steps) {
  // Each directory's text, and whether it may be missing (BAD_UL_DIR,
  // which the sysop may have taken away since).
  std::vector<std::pair<std::string, bool>> dirs;
  auto add = [&](std::string dir, bool may_be_missing) {
    for (const auto& d : dirs) {
      if (SameDosDirectory(d.first, dir)) return;
    }
    dirs.emplace_back(std::move(dir), may_be_missing);
  };
  for (const JournalStep& step : steps) {
    const StepAction action = ActionOf(step);
    if (action == StepAction::kPlace) add(TargetDirectory(step.target), false);
    if (action == StepAction::kMoveToBad) add(TargetDirectory(step.target), true);
    // The received file's own directory: an admission's is BAD_UL_DIR.
    if (HasReceivedFile(action)) {
      add(SourceDirectory(hs_ul_dir, step), step.kind == JournalStep::Kind::kAdmit);
    }
  }
  for (const auto& [dir, may_be_missing] : dirs) {
    if (!may_be_missing || dos.FileExists(dir)) dos.SyncDirectory(dir);
  }
}

void CarryOutSteps(UploadRun& run, const std::vector<JournalStep>& steps,
                   UploadDirectoryFile& uploads, AppendFile& sysop_log, JournalFile* journal,
                   TransferTotals& totals) {
  for (size_t i = 0; i < steps.size(); ++i) {
    const JournalStep& step = steps[i];
    // Never carried out: only its checks can decide it.
    if (step.Pending()) continue;
    // Nothing of it is done yet: its file, planned a moment ago, is there.
    FileHandle f = HasReceivedFile(ActionOf(step)) ? OpenPlanned(run, step) : -1;
    CarriedOut outcome = CarryOutStep(run.dos, run.settings.hs_ul_dir, step, i, NothingDone(f),
                                      uploads, sysop_log, journal, run.content);
    if (outcome.in_place) {
      totals.files += 1;
      totals.kbytes += step.kbytes;
    }
    if (outcome.duplicate) run.kit.SendLine(0, 7, 0, DuplicateNotice(step.record.FileName()));
  }
}

}  // namespace tovra
