#include "upload/transfer_steps.h"

#include <set>

#include "records/upload_lines.h"
#include "upload/duplicate_check.h"
#include "upload/journal_lines.h"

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

bool PutInPlace(Dos& dos, UploadDirectoryFile& uploads, FileHandle received,
                std::string_view target, const UploadRecord& record, bool taken_is_duplicate) {
  uploads.LockEnd();
  if (received >= 0) {
    if (!taken_is_duplicate) {
      dos.MoveReceived(received, target);
    } else if (!dos.MoveReceivedIfFree(received, target)) {
      uploads.UnlockEnd();
      return false;
    }
  }
  uploads.Append(record);
  uploads.UnlockEnd();
  return true;
}

void SyncBadUploadDirectories(Dos& dos, const std::vector<JournalStep>& steps) {
  std::set<std::string> synced;
  for (const JournalStep& step : steps) {
    if (ActionOf(step) != StepAction::kMoveToBad) continue;
    std::string dir = TargetDirectory(step.target);
    if (synced.insert(dir).second && dos.FileExists(dir)) dos.SyncDirectory(dir);
  }
}

void CarryOutSteps(UploadRun& run, const std::vector<JournalStep>& steps,
                   UploadDirectoryFile& uploads, AppendFile& sysop_log, JournalFile* journal,
                   TransferTotals& totals) {
  Dos& dos = run.dos;
  for (size_t i = 0; i < steps.size(); ++i) {
    const JournalStep& step = steps[i];
    // Never carried out: only its checks can decide it.
    if (step.Pending()) continue;
    std::string line = step.log_line;
    bool placed = false;
    bool duplicate = false;  // a name taken since the duplicate check
    switch (ActionOf(step)) {
      case StepAction::kPlace: {
        FileHandle f = OpenPlanned(run, step);
        placed = PutInPlace(dos, uploads, f, step.target, step.record, step.TakenIsDuplicate());
        if (!placed) {
          duplicate = true;
          if (step.kind == JournalStep::Kind::kMoveElseErase) dos.EraseReceived(f);
          line = TakenNameLine(step);
        }
        dos.Close(f);
        break;
      }
      case StepAction::kRecord:
        placed = PutInPlace(dos, uploads, -1, step.target, step.record);
        break;
      case StepAction::kErase: {
        FileHandle f = OpenPlanned(run, step);
        dos.EraseReceived(f);
        dos.Close(f);
        break;
      }
      case StepAction::kMoveToBad: {
        FileHandle f = OpenPlanned(run, step);
        if (!dos.MoveReceivedIfFree(f, step.target)) line = WithOutcome(line, kBadNameTaken);
        dos.Close(f);
        break;
      }
      case StepAction::kNone:
        break;
    }
    if (placed) totals.kbytes += step.kbytes;
    if (!line.empty()) WriteLineOnce(sysop_log, journal, i, line);
    if (placed) totals.files += 1;
    if (duplicate) run.kit.SendLine(0, 7, 0, DuplicateNotice(step.record.FileName()));
  }
}

}  // namespace tovra
