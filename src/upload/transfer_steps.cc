#include "upload/transfer_steps.h"

#include <set>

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

void SyncBadUploadDirectories(Dos& dos, const std::vector<JournalStep>& steps) {
  std::set<std::string> synced;
  for (const JournalStep& step : steps) {
    // An admission moves out of BAD_UL_DIR.
    const bool admits = step.kind == JournalStep::Kind::kAdmit;
    if (ActionOf(step) != StepAction::kMoveToBad && !admits) continue;
    std::string dir = TargetDirectory(admits ? step.source : step.target);
    if (synced.insert(dir).second && dos.FileExists(dir)) dos.SyncDirectory(dir);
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
