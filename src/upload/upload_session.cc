#include "upload/upload_session.h"

#include <string>
#include <vector>

#include "config/journal_settings.h"
#include "dos/text_file.h"
#include "records/journal_file.h"
#include "records/real6.h"
#include "records/step_assessment.h"
#include "records/upload_directory_file.h"
#include "records/user_file.h"
#include "textutil/day_number.h"
#include "textutil/numbers.h"
#include "textutil/words.h"
#include "upload/caller_identification.h"
#include "upload/content_check.h"
#include "upload/descriptions.h"
#include "upload/journal_lines.h"
#include "upload/pending_checks.h"
#include "upload/recovery.h"
#include "upload/run_end.h"
#include "upload/transfer_plan.h"
#include "upload/transfer_steps.h"
#include "upload/upload_run.h"

namespace tovra {
namespace {

std::string TwoDigits(int v) { return (v < 10 ? "0" : "") + IntToText(v); }

// Whether a check that the sysop turns on may refuse or change a file.
bool UploadChecksOn(const Settings& settings) {
  return settings.dupe_check || UploadChecksTurnedOn(settings) != 0;
}

std::string Lines(int64_t n) { return std::to_string(n) + (n == 1 ? " line" : " lines"); }

// Says on the local screen and in the sysop log, a line each, what of
// HS.LOG the pass skips: the part an earlier complete run did, and the
// rest that belongs to another caller.
void SayWhatIsNotDone(DoorKit& kit, AppendFile& sysop_log, const Recovery& recovered,
                      const TransferPlan& plan) {
  std::vector<std::string> lines;
  if (recovered.done_before) {
    lines.push_back(" - TOVRA skipped " + Lines(plan.skipped_lines) +
                    " of HS.LOG: done by an earlier run");
  }
  if (plan.left_lines > 0) {
    lines.push_back(" - TOVRA left the other " + Lines(plan.left_lines) +
                    " of HS.LOG alone: begun for caller #" +
                    std::to_string(recovered.begun_for.value_or(0)));
  }
  for (const std::string& line : lines) {
    kit.WriteLocalLine(std::string_view(line).substr(3));
    sysop_log.WriteLine(line);
  }
}

}  // namespace

// The years 1900 to 1999 give the year minus 1900, unpadded; from 2000 on
// the BBS's own form, the two last digits (2005 gives 05).
std::string UploadDateText(const LocalTime& date) {
  std::string year = date.year < 2000 ? IntToText(date.year - 1900) : TwoDigits(date.year % 100);
  std::string text = TwoDigits(date.month) + "/" + TwoDigits(date.day) + "/" + year;
  if (text.size() > UploadRecord::kDateTextWidth) text.resize(UploadRecord::kDateTextWidth);
  return text;
}

UploadRecord NewUploadRecord(const LocalTime& date, std::string uploader, bool held) {
  UploadRecord r;
  r.SetDateText(UploadDateText(date));
  r.SetWord92(0);
  if (uploader.size() > UploadRecord::kUploaderWidth) uploader.resize(UploadRecord::kUploaderWidth);
  r.SetUploader(uploader);
  r.SetDayNumber(DateToDayNumber(static_cast<int16_t>(date.month), static_cast<int16_t>(date.day),
                                 static_cast<int16_t>(date.year)));
  r.SetUploadFlags(held ? (UploadRecord::kFlagAlwaysSet | UploadRecord::kFlagAwaitsValidation)
                        : UploadRecord::kFlagAlwaysSet);
  r.SetByte146(0);
  r.SetDescription("?");
  return r;
}

void RunUploadSession(Dos& dos, DoorKit& kit, const Settings& settings) {
  // Once begun, the work goes on without the caller: a hang-up or the time
  // used up from here to the credit ends the run only after it.
  kit.HoldCallerStops();
  // The index by content's names are the program's, before any line of a
  // journal or of HS.LOG is looked at.
  ReserveIndexNames(dos, settings);
  // What a stopped run on this node began is finished first, for its own
  // caller, whoever the caller now is.
  Recovery recovered = FinishInterruptedRun(dos, kit, settings);

  UploadRun run{dos, kit, settings, {}, {}};
  std::optional<ContentCheck> content;
  if (settings.dupe_content) content.emplace(dos, kit, settings);
  run.content = content ? &*content : nullptr;

  int16_t n = FindCallerRecordNumber(dos, settings);

  UserFile users(dos, settings.user_lst_path);
  users.Seek(n);
  users.Read(run.user);

  UploadDirectoryFile uploads(dos, settings.UploadsPath());
  int64_t first_record = uploads.Count();
  uploads.Seek(first_record);

  AppendFile sysop_log(dos, settings.sysop_log_path);

  LocalTime date = dos.Now();
  LocalTime time = dos.Now();
  bool held = run.user.UploadsAwaitValidation();
  run.upload = NewUploadRecord(date, ProperName(run.user.UserName()), held);

  // The rest of an HS.LOG begun for another caller (a run stopped with a
  // run-time error while it read it) is his, never this caller's: it is
  // left alone.
  const bool anothers =
      recovered.hs_log_done > 0 && recovered.begun_for && *recovered.begun_for != n;
  TransferPlan plan = PlanTransferLog(run, recovered.hs_log_done, !anothers);
  SayWhatIsNotDone(kit, sysop_log, recovered, plan);
  // A run that receives a file writes its journal, whole and on the disk,
  // before it changes any BBS file and before the tester or the FILE_ID.DIZ
  // import looks at any file; with an upload check on, so does a run that
  // changes any file: a run stopped during a check or a test (which may
  // take minutes) leaves the rest of HS.LOG, in its caller's name, to the
  // next one.
  std::optional<JournalFile> journal;
  if (plan.Receives() || plan.Pending() || (UploadChecksOn(settings) && plan.Changes())) {
    JournalPlan written = PlanOfSettings(settings);
    written.caller = n;
    written.caller_name = ProperName(run.user.UserName());
    written.held = held;
    written.hs_log_bytes = static_cast<uint64_t>(plan.hs_log_bytes);
    HsLogSeen seen = SeeHsLog(dos, plan.hs_log_bytes);
    written.hs_log_crc = seen.crc;
    written.hs_log_stamp = seen.stamp;
    written.first_record = first_record;
    written.hour = static_cast<uint8_t>(time.hour);
    written.minute = static_cast<uint8_t>(time.minute);
    written.steps = plan.steps;
    // The records that share an identity with the run's own before it
    // appends any: the next run, finishing this one, tells its records by
    // their identity wherever they lie then, beyond these.
    CountEarlierRecords(uploads, first_record, written.steps);
    journal.emplace(JournalFile::Write(dos, written));
  }
  JournalFile* marks = journal ? &*journal : nullptr;
  if (journal) {
    DecidePendingSteps(run, *journal);
    plan.steps = journal->contents()->plan.steps;
  }

  TransferTotals totals;
  CarryOutSteps(run, plan.steps, uploads, sysop_log, marks, totals);
  // The journal stays: the next run credits the caller for these files.
  if (plan.stopped) throw *plan.stopped;
  if (totals.files == 0) {
    // Nothing put in place (a check may have refused every file): no
    // description is asked, whatever the journal finished or an earlier run
    // of this HS.LOG did. Those files are their caller's, who may not be
    // the one on the line; he is asked at his next upload.
    if (journal) {
      EndRun(dos, *journal, totals, recovered.files_of_this_log, uploads, sysop_log, &users,
             CreditOfRun(held));
    }
    kit.EndHold();
    return;  // the files are released when the program ends
  }
  // The descriptions are not part of what an interrupted run must finish.
  EndRun(dos, *journal, totals, recovered.files_of_this_log + totals.files, uploads, sysop_log,
         &users, CreditOfRun(held));

  // The caller gone meanwhile, the run ends here: the descriptions are what
  // his absence costs.
  kit.EndHold();
  AskDescriptions(run);
  sysop_log.Close();
}

}  // namespace tovra
