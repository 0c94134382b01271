/*
 * Carries out planned upload steps in order, joining the file work, the directory records, the
 * sysop log and the totals. CarryOutSteps reopens a planned file through OpenPlanned, which
 * accepts it only under the id it was planned with, and leaves moving and recording to PutInPlace.
 * The steps must stand in the journal's order, because WriteLineOnce is given the step's index
 * along with the journal.
 */
#include "main/transfer_steps.h"

#include "main/journal_lines.h"

namespace tovra {
namespace {

// The file that step `step` planned, opened again for its move or erase.
FileHandle OpenPlanned(UploadRun& run, const JournalStep& step) {
  ReceivedFile found = run.dos.OpenReceived(step.source, run.settings.hs_ul_dir,
                                            OpenMode::kReadWrite);
  if (found.status == Received::kMissing) RunTimeError(kFileNotFound);
  if (found.status != Received::kOpen) RunTimeError(kAccessDenied);
  // The same name can belong to another file by now, so the id decides; the handle is closed
  // before the run stops.
  if (found.id != step.source_id) {
    run.dos.Close(found.handle);
    RunTimeError(kAccessDenied);
  }
  return found.handle;
}

}  // namespace

void PutInPlace(Dos& dos, UploadDirectoryFile& uploads, FileHandle received,
                std::string_view target, const UploadRecord& record) {
  uploads.LockEnd();
  if (received >= 0) dos.MoveReceived(received, target);
  uploads.Append(record);
  uploads.UnlockEnd();
}

void CarryOutSteps(UploadRun& run, const std::vector<JournalStep>& steps,
                   UploadDirectoryFile& uploads, AppendFile& sysop_log, JournalFile* journal,
                   TransferTotals& totals) {
  Dos& dos = run.dos;
  for (size_t i = 0; i < steps.size(); ++i) {
    const JournalStep& step = steps[i];
    switch (step.kind) {
      case JournalStep::Kind::kMove: {
        FileHandle f = OpenPlanned(run, step);
        PutInPlace(dos, uploads, f, step.target, step.record);
        dos.Close(f);
        break;
      }
      case JournalStep::Kind::kRecord:
        // With -1 the move is skipped and only the record is appended.
        PutInPlace(dos, uploads, -1, step.target, step.record);
        break;
      case JournalStep::Kind::kErase: {
        FileHandle f = OpenPlanned(run, step);
        dos.EraseReceived(f);
        dos.Close(f);
        break;
      }
      // No file is touched, but a log line the step carries is still written below.
      case JournalStep::Kind::kNote:
        break;
    }
    if (step.Receives()) totals.kbytes += step.kbytes;
    if (!step.log_line.empty()) WriteLineOnce(sysop_log, journal, i, step.log_line);
    if (step.Receives()) totals.files += 1;
  }
}

}  // namespace tovra
