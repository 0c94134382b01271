#include "upload/run_end.h"

#include <optional>
#include <string>

#include "records/held_files.h"
#include "records/step_assessment.h"
#include "textutil/numbers.h"
#include "upload/credit.h"
#include "upload/journal_lines.h"
#include "upload/transfer_steps.h"

namespace tovra {
namespace {

std::string TwoDigits(int v) { return (v < 10 ? "0" : "") + IntToText(v); }

}  // namespace

std::string SummaryLine(const TransferTotals& totals, int hour, int minute) {
  std::string suffix = "am";
  if (hour > 12) {
    suffix = "pm";
    hour -= 12;
  }
  return " - Totaling " + std::to_string(totals.files) + " files in " +
         std::to_string(totals.kbytes) + " Kbytes - finished " + IntToText(hour) + ":" +
         TwoDigits(minute) + " " + suffix;
}

void EndRun(Dos& dos, JournalFile& journal, const TransferTotals& totals, uint32_t files_done,
            UploadDirectoryFile& uploads, AppendFile& sysop_log, UserFile* users, CreditNow credit,
            std::string_view last_line, bool recovery) {
  const JournalPlan& plan = journal.contents()->plan;
  const size_t steps = plan.steps.size();
  std::optional<UserFile> opened;
  UserFile* credited = nullptr;
  if (totals.files > 0) {
    WriteLineOnce(sysop_log, &journal, Journal::ExtraIndex(steps, Journal::kSummaryLine),
                  SummaryLine(totals, plan.hour, plan.minute));
    if (credit != CreditNow::kCredit) {
      WriteLineOnce(sysop_log, &journal, Journal::ExtraIndex(steps, Journal::kCreditLine),
                    credit == CreditNow::kHeld ? kNotCreditedLine : kNoCallerRecordLine);
    } else {
      WriteLineOnce(sysop_log, &journal, Journal::ExtraIndex(steps, Journal::kCreditLine),
                    kCreditedLine);
      credited = users != nullptr ? users : &opened.emplace(dos, plan.users_path);
      CreditCaller(*credited, plan.caller, totals, &journal);
    }
  }
  if (!last_line.empty()) {
    WriteLineOnce(sysop_log, &journal, Journal::ExtraIndex(steps, Journal::kCompletedLine),
                  last_line);
  }
  // Every change on the disk, then the journal goes: the files, set going
  // to the disk together first, so that each sync waits less; the
  // directories this program changed, and for a recovery those that the
  // stopped run may have changed (its changes are not on the disk for its
  // having made them).
  if (totals.files > 0) uploads.StartSync();
  if (credited != nullptr) credited->StartSync();
  sysop_log.StartSync();
  if (totals.files > 0) {
    uploads.Sync();
    uploads.Close();
  }
  if (credited != nullptr) {
    credited->Sync();
    credited->Close();
  }
  sysop_log.Sync();
  if (recovery) SyncDirectoriesOfSteps(dos, plan.hs_ul_dir, plan.steps);
  dos.SyncChangedDirectories();
  if (IsAdmission(plan)) {
    // The file is no longer held; what the last run did of its HS.LOG
    // (TOVRA.DON) is left as it is.
    const JournalStep& step = plan.steps.front();
    HeldFile admitted;
    admitted.name = step.record.FileName();
    admitted.id = step.source_id;
    HeldFiles::Release(dos, admitted);
    journal.RemoveLeavingNote();
    return;
  }
  journal.Remove(
      JournalDone{plan.hs_log_bytes, plan.hs_log_crc, files_done, plan.hs_log_stamp, plan.caller});
}

}  // namespace tovra
