#include "upload/recovery.h"

#include <algorithm>
#include <utility>

#include "dos/record_file.h"
#include "dos/text_file.h"
#include "records/journal_caller.h"
#include "records/journal_file.h"
#include "records/step_assessment.h"
#include "records/upload_directory_file.h"
#include "records/upload_lines.h"
#include "records/user_file.h"
#include "textutil/crc32.h"
#include "textutil/numbers.h"
#include "upload/content_check.h"
#include "upload/credit.h"
#include "upload/duplicate_check.h"
#include "upload/journal_lines.h"
#include "upload/journal_set_aside.h"
#include "upload/node_state_setup.h"
#include "upload/pending_checks.h"
#include "upload/run_end.h"
#include "upload/step_execution.h"
#include "upload/transfer_steps.h"
#include "upload/upload_run.h"

namespace tovra {
namespace {

// Carries out step `i` of the journal where it is not done yet, its record
// (when it still appends it) with the hold flag when `held`, with the
// duplicate check by content's `content` when it is on; returns whether
// its file is in place (and counts for the credit).
bool FinishStep(Dos& dos, JournalFile& journal, size_t i, bool held, UploadDirectoryFile& uploads,
                AppendFile& sysop_log, RecordsPresent& present, ContentCheck* content) {
  const JournalPlan& plan = journal.contents()->plan;
  JournalStep step = plan.steps[i];
  if (held) {
    step.record.SetUploadFlags(step.record.UploadFlags() | UploadRecord::kFlagAwaitsValidation);
  }
  return CarryOutStep(dos, plan.hs_ul_dir, step, i, AssessStep(dos, plan, step, present), uploads,
                      sysop_log, &journal, content)
      .in_place;
}

// The line that says the journal's run (or admission) is completed; it
// names the caller as the journal does, and as the user list does now when
// he was renamed since.
std::string CompletedLine(const JournalPlan& plan, const CallerNow& caller) {
  std::string line = IsAdmission(plan)
                         ? "-- TOVRA: Completed the interrupted admission of \"" +
                               plan.steps.front().record.FileName() + "\" for " + plan.caller_name
                         : "-- TOVRA: Completed the interrupted run of " + plan.caller_name;
  if (caller.there && caller.name != plan.caller_name) {
    line += " (caller #" + std::to_string(plan.caller) + ", now " + caller.name + ")";
  }
  return line;
}

}  // namespace

Recovery AlreadyDone(Dos& dos, const std::optional<JournalDone>& done) {
  Recovery recovery;
  if (!done) return recovery;
  HsLogSeen seen = SeeHsLog(dos, static_cast<int64_t>(done->hs_log_bytes));
  if (seen.long_enough && seen.crc == done->hs_log_crc &&
      (!done->hs_log_stamp || *done->hs_log_stamp == seen.stamp)) {
    recovery.hs_log_done = static_cast<int64_t>(done->hs_log_bytes);
    recovery.files_of_this_log = done->files;
    recovery.begun_for = done->caller;
  }
  return recovery;
}

HsLogSeen SeeHsLog(Dos& dos, int64_t length) {
  HsLogSeen seen;
  FileHandle f = dos.Open("HS.LOG", OpenMode::kRead);
  seen.stamp = dos.Stamp(f);
  std::string buf(64 * 1024, '\0');
  int64_t left = length;
  while (left > 0) {
    size_t n = dos.Read(f, buf.data(), static_cast<size_t>(std::min<int64_t>(left, buf.size())));
    if (n == 0) break;
    seen.crc = Crc32(std::string_view(buf.data(), n), seen.crc);
    left -= static_cast<int64_t>(n);
  }
  dos.Close(f);
  seen.long_enough = left == 0;
  return seen;
}

namespace {

// Makes the checks that the journal's run had still to make, for its
// caller: nothing of them goes to the caller on the line now, who is
// someone else.
void DecideForTheJournalsCaller(Dos& dos, DoorKit& kit, const Settings& in_its_directories,
                                JournalFile& journal, ContentCheck* content) {
  const JournalPlan& plan = journal.contents()->plan;
  auto pending = std::find_if(plan.steps.begin(), plan.steps.end(),
                              [](const JournalStep& s) { return s.Pending(); });
  if (pending == plan.steps.end()) return;
  UploadRun run{dos, kit, in_its_directories, {}, pending->record, content};
  const bool local_only = kit.settings.local_only;
  kit.settings.local_only = true;
  try {
    DecidePendingSteps(run, journal);
  } catch (...) {
    kit.settings.local_only = local_only;
    throw;
  }
  kit.settings.local_only = local_only;
}

// Carries out the journal's plan where it is not done yet, then removes
// it.
JournalFinished CompleteJournal(Dos& dos, DoorKit& kit, const Settings& settings,
                                JournalFile& journal_file) {
  JournalFile* journal = &journal_file;
  // The current checks, in the journal's directories (they are those of
  // tovra.cfg: the journal is checked against them first).
  Settings in_its_directories = settings;
  in_its_directories.tag_ul_dir = journal->contents()->plan.tag_ul_dir;
  in_its_directories.hs_ul_dir = journal->contents()->plan.hs_ul_dir;
  // An admission takes no part in the check by content: its file passed
  // it when it was received, and the admission itself makes none (the
  // index takes the file in at the next refresh).
  std::optional<ContentCheck> content;
  if (settings.dupe_content && !IsAdmission(journal->contents()->plan)) {
    content.emplace(dos, kit, in_its_directories);
  }
  ContentCheck* checks = content ? &*content : nullptr;
  DecideForTheJournalsCaller(dos, kit, in_its_directories, *journal, checks);
  const JournalPlan& plan = journal->contents()->plan;

  // The BBS may have held or renamed the caller since: he is still the
  // journal's caller.
  const CallerNow caller = LookUpCaller(dos, plan);
  const bool held = RecordsHeld(plan, caller) && !plan.held;

  UploadDirectoryFile uploads(dos, plan.uploads_path);
  AppendFile sysop_log(dos, plan.sysop_log_path);
  RecordsPresent present(dos, plan, OpenMode::kReadWrite);
  TransferTotals totals;
  for (size_t i = 0; i < plan.steps.size(); ++i) {
    if (FinishStep(dos, *journal, i, held, uploads, sysop_log, present, checks)) {
      totals.files += 1;
      totals.kbytes += plan.steps[i].kbytes;
    }
  }
  JournalFinished finished;
  if (IsAdmission(plan)) {
    finished.admitted = plan.steps.front();
  } else {
    finished.done = JournalDone{plan.hs_log_bytes, plan.hs_log_crc, totals.files, plan.hs_log_stamp,
                                plan.caller};
  }
  EndRun(dos, *journal, totals, totals.files, uploads, sysop_log, nullptr,
         CreditOf(*journal->contents(), caller), CompletedLine(plan, caller), true);
  uploads.Close();
  sysop_log.Close();
  finished.completed = true;
  return finished;
}

}  // namespace

namespace {

// Says on the local screen, and in the sysop log where it can, that the
// journal of `plan` cannot be completed, before the stop's report: the same
// failure may come back at every run until the sysop acts.
void SayNotCompleted(Dos& dos, DoorKit& kit, const JournalPlan& plan, const Stop& stop) {
  std::string line = "-- TOVRA: Could not complete the interrupted run of " + plan.caller_name +
                     " (" + std::string(JournalFile::kPath) + " kept): run-time error " +
                     std::to_string(stop.error_number());
  kit.WriteLocalLine(line.substr(3));
  try {
    AppendFile sysop_log(dos, plan.sysop_log_path);
    sysop_log.WriteLine(line);
    sysop_log.Close();
  } catch (const Stop&) {
    // The log cannot take it either: the report on the screen says it.
  }
}

}  // namespace

JournalFinished FinishInterruptedJournal(Dos& dos, DoorKit& kit, const Settings& settings) {
  JournalFinished finished;
  finished.state = PrepareNodeState(dos, kit, settings);
  std::optional<JournalFile> journal = JournalFile::Open(dos);
  if (journal && journal->contents()) {
    // Checked against the configuration, then completed; a failure of
    // either keeps the journal and says so.
    const JournalPlan& plan = journal->contents()->plan;
    try {
      if (!SetAsideUnlessGenuine(dos, kit, settings, *journal)) {
        kit.WriteLocalLine((IsAdmission(plan) ? "Completing the interrupted admission of \"" +
                                                    plan.steps.front().record.FileName() + "\" for "
                                              : std::string("Completing the interrupted run of ")) +
                           plan.caller_name + "...");
        JournalFinished completed = CompleteJournal(dos, kit, settings, *journal);
        completed.state = std::move(finished.state);
        return completed;
      }
    } catch (const Stop& stop) {
      if (stop.kind() == Stop::Kind::kRuntimeError) SayNotCompleted(dos, kit, plan, stop);
      throw;
    }
  } else if (journal && !SetAsideUnlessGenuine(dos, kit, settings, *journal)) {
    // Written whole and synced before the first change: a torn journal
    // belongs to a run that had changed no BBS file.
    kit.WriteLocalLine(std::string(JournalFile::kPath) +
                       " is torn: its run had changed nothing yet. It is removed.");
    journal->RemoveTorn();
  }
  return finished;
}

Recovery FinishInterruptedRun(Dos& dos, DoorKit& kit, const Settings& settings) {
  JournalFinished finished = FinishInterruptedJournal(dos, kit, settings);
  if (finished.done) return AlreadyDone(dos, finished.done);
  std::optional<JournalDone> note = JournalFile::ReadDone(dos);
  Recovery done = AlreadyDone(dos, note ? note : finished.state.old_note);
  done.done_before = done.hs_log_done > 0;
  return done;
}

}  // namespace tovra
