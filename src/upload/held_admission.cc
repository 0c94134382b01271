/*
 * Admits a file that an earlier run moved to BAD_UL_DIR, treating it from then on much like an
 * ordinary upload. Interrupted work is finished first; then the held file, its uploader, its name
 * and a fresh test are checked in turn, each check ending in a refusal when it fails. Only after
 * that is a one-step journal written, the step carried out and the run ended with the uploader's
 * credit. The file's identity is carried through all of this and compared again after each
 * reopening, because a path alone could lead to a different file.
 */
#include "upload/held_admission.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "config/journal_settings.h"
#include "dos/console_break.h"
#include "dos/dos_path.h"
#include "dos/folded_names.h"
#include "dos/text_file.h"
#include "records/held_files.h"
#include "records/journal_file.h"
#include "records/node_state.h"
#include "records/step_assessment.h"
#include "records/upload_directory_file.h"
#include "records/upload_lines.h"
#include "records/user_file.h"
#include "textutil/words.h"
#include "upload/duplicate_check.h"
#include "upload/received_programs.h"
#include "upload/recovery.h"
#include "upload/run_end.h"
#include "upload/step_execution.h"
#include "upload/upload_run.h"
#include "upload/upload_session.h"

namespace tovra {
namespace {

// Throws instead of returning, which lets TestAgain end in a call to it without a return value.
[[noreturn]] void Refuse(int code, const std::string& text) { throw Stop::Message(code, text); }

// The file of the list held under `name` that BAD_UL_DIR still holds,
// found there as `found` (not left open); refuses when there is none.
HeldFile FindHeldFile(Dos& dos, const Settings& settings, std::string_view name,
                      const NodeStateFound& state, ReceivedFile& found) {
  const std::string shown(name);
  if (settings.bad_ul_dir.empty()) {
    Refuse(kExitNotHeld, shown + " is not held: tovra.cfg sets no BAD_UL_DIR.");
  }
  const std::vector<HeldEntry> entries = HeldFiles::Read(dos);
  const HeldEntry* held = HeldFiles::FindHeld(entries, name);
  if (held == nullptr) {
    // Released entries stay in the list, so a second request for the same name can be told apart
    // from one for a name that was never held.
    const bool admitted = std::any_of(entries.begin(), entries.end(), [&](const HeldEntry& e) {
      return e.released && FoldedEqual(e.file.name, name);
    });
    std::string why =
        admitted ? "it was admitted already."
                 : "no run on this node moved a file of that name to " + settings.bad_ul_dir + ".";
    if (!admitted && state.old_held_left) {
      why += " (" + std::string(kOldHeldPath) +
             " in the node directory is not read: callers' files come there; a list of an "
             "earlier release goes to " +
             std::string(HeldFiles::kPath) + " by hand.)";
    }
    Refuse(kExitNotHeld, shown + " is not held: " + why);
  }
  // The path uses the name stored in the list, not the one the sysop typed.
  const std::string source = InDirectory(settings.bad_ul_dir, held->file.name);
  found = dos.OpenReceived(source, settings.bad_ul_dir, OpenMode::kRead);
  FileStamp stamp;
  if (found.status == Received::kOpen) {
    stamp = dos.Stamp(found.handle);
    dos.Close(found.handle);
  }
  // A matching name is not enough: identity, size and modification time go into the comparison, so
  // another file put under the held name is refused. The stamp is filled only for an opened file,
  // and the first condition keeps it from being used otherwise.
  if (found.status != Received::kOpen ||
      !HeldFiles::IsHeldFile(held->file, found.id, stamp.size, stamp.modified_ns)) {
    Refuse(kExitNotHeld,
           shown + " is not held: " + source +
               (found.status == Received::kMissing ? " is gone."
                                                   : " is not the file that was held there."));
  }
  return held->file;
}

// The uploader's record, which must still be his.
UserRecord UploadersRecord(Dos& dos, const Settings& settings, const HeldFile& file) {
  const std::optional<UserRecord> user =
      ReadUserRecordIfThere(dos, settings.user_lst_path, file.caller);
  // The list keeps a record number, and that record may since have passed to someone else.
  // Comparing the names keeps the upload and its credit from going to the wrong user.
  if (!user || ProperName(user->UserName()) != file.caller_name) {
    Refuse(kExitNotHeld, file.name + " is not admitted: record #" + std::to_string(file.caller) +
                             " of the user list is no longer " + file.caller_name +
                             ", who uploaded it.");
  }
  return *user;
}

// Runs UL_TEST on the held file as a run would on a received one; returns
// the file as it is when the tester passes it (it may have put another in
// its place), else refuses.
ReceivedFile TestAgain(Dos& dos, DoorKit& kit, const Settings& settings, const HeldFile& file,
                       ReceivedFile found) {
  const std::string source = InDirectory(settings.bad_ul_dir, found.name);
  if (settings.ul_test.empty()) return found;
  kit.WriteLocalLine(TestingNotice(file.name));
  ReceivedFile opened = dos.OpenReceived(source, settings.bad_ul_dir, OpenMode::kRead);
  // This verdict stands when the file cannot be opened, so a file that has vanished is reported as
  // one that "could not be tested" rather than as one that failed.
  UploadTestVerdict verdict = UploadTestVerdict::Untested("file removed");
  if (opened.status == Received::kOpen) {
    UploadTest test;
    test.file_name = file.name;
    // Cut to the width of the uploader field in an upload record.
    test.uploader = file.caller_name.substr(0, UploadRecord::kUploaderWidth);
    test.time_limit = std::chrono::seconds(settings.ul_test_secs);
    // Ctrl-C at the sysop's terminal ends the tester's group and this.
    test.tick = [] { CheckBreak(); };
    test.show_line = [&kit](std::string_view line) { kit.WriteLocalLine(line); };
    verdict = TestReceived(dos, opened.handle, settings.ul_test, std::move(test));
    dos.Close(opened.handle);
  }
  if (verdict.passed()) {
    // Opened by path once more, since the tester may have replaced the file. The returned identity
    // is that of the file there now; its handle is closed, so callers must reopen the file to use
    // it.
    ReceivedFile now = dos.OpenReceived(source, settings.bad_ul_dir, OpenMode::kRead);
    if (now.status == Received::kOpen) {
      dos.Close(now.handle);
      return now;
    }
    verdict = UploadTestVerdict::Untested(now.status == Received::kMissing ? "file removed"
                                                                           : "not a regular file");
  }
  const bool bad = verdict.kind == UploadTestVerdict::Kind::kBad;
  Refuse(kExitTesterRefuses,
         file.name + " is not admitted: " +
             (bad ? "it did not pass the upload test" : "it could not be tested") + " (" +
             verdict.reason + ")" +
             (verdict.last_output.empty() ? "" : ": " + verdict.last_output) + ".");
}

}  // namespace

// Expects the node directory to be held already, as Admit in driver.cc arranges, because recovery
// and the new journal both work on this node's state. Every refusal comes before the new journal
// is written.
void AdmitHeldFile(Dos& dos, DoorKit& kit, const Settings& settings, std::string_view name) {
  // What a stopped run or admission on this node began is finished first.
  JournalFinished finished = FinishInterruptedJournal(dos, kit, settings);
  // Recovery may just have completed the very admission asked for; going on would then look for a
  // held file that has already moved. If it completed another name, the requested admission still
  // goes ahead.
  if (finished.admitted && FoldedEqual(finished.admitted->record.FileName(), name)) {
    kit.WriteLocalLine(finished.admitted->record.FileName() +
                       " is in place: its interrupted admission is completed.");
    return;
  }

  ReceivedFile found;
  const HeldFile file = FindHeldFile(dos, settings, name, finished.state, found);
  UserRecord user = UploadersRecord(dos, settings, file);
  UploadRun run{dos, kit, settings, user, {}};
  const std::string target = AfterPrefix(settings.tag_ul_dir, file.name);
  // Both tests are needed: BbsNames leaves out the directory's names when HS/Link receives into
  // TAG_UL_DIR, and the direct look at the target covers that case.
  if (BbsNames(run).Has(file.name) || dos.FileExists(target)) {
    Refuse(kExitNameTaken, file.name + " is not admitted: its name is on the BBS already (" +
                               settings.UploadsPath() + " or " + settings.tag_ul_dir + ").");
  }
  found = TestAgain(dos, kit, settings, file, found);
  if (found.id != file.id) {
    // The tester put another file in its place (a cleaned archive): that
    // one is held now, so that a journal of its admission is carried out.
    ReceivedFile again = dos.OpenReceived(InDirectory(settings.bad_ul_dir, found.name),
                                          settings.bad_ul_dir, OpenMode::kRead);
    // The file could change again between the test and this opening, so it must still be the one
    // TestAgain returned before its stamp goes into the list.
    if (again.status != Received::kOpen || again.id != found.id) {
      if (again.status == Received::kOpen) dos.Close(again.handle);
      Refuse(kExitTesterRefuses, file.name + " is not admitted: it changed after its test.");
    }
    const FileStamp stamp = dos.Stamp(again.handle);
    dos.Close(again.handle);
    HeldFile replaced = file;
    replaced.id = found.id;
    replaced.bytes = stamp.size;
    replaced.modified_ns = stamp.modified_ns;
    // The new entry is added before the old one is released, so a stop between the two calls does
    // not leave the replacement unlisted.
    HeldFiles::Hold(dos, replaced);
    HeldFiles::Release(dos, file);
  }

  // From here on as a run: the journal first, on the disk before any BBS
  // file changes.
  UserFile users(dos, settings.user_lst_path);
  UploadDirectoryFile uploads(dos, settings.UploadsPath());
  AppendFile sysop_log(dos, settings.sysop_log_path);
  const LocalTime now = dos.Now();
  // One flag decides the new record's state, the plan, the credit at the end and the closing
  // message, so these cannot disagree about whether the uploader awaits validation.
  const bool held = user.UploadsAwaitValidation();
  JournalStep step;
  step.kind = JournalStep::Kind::kAdmit;
  step.source = InDirectory(settings.bad_ul_dir, found.name);
  step.target = target;
  step.source_id = found.id;
  step.record = NewUploadRecord(now, file.caller_name, held);
  step.record.SetFileName(file.name);
  step.record.SetSizeBlocks(file.size_blocks);
  step.kbytes = file.kbytes;
  step.log_line =
      UploadedLine(file.name, file.kbytes) + "\r\n" + AdmittedLine(file.name, file.reason);
  JournalPlan plan = PlanOfSettings(settings);
  plan.caller = file.caller;
  plan.caller_name = file.caller_name;
  plan.held = held;
  // Taken before anything is appended: with 12 records in the data file it is 12, the zero-based
  // place of the record to come.
  plan.first_record = uploads.Count();
  plan.hour = static_cast<uint8_t>(now.hour);
  plan.minute = static_cast<uint8_t>(now.minute);
  plan.steps = {step};
  // As a run's: a recovery after a pack of the data file finds its record
  // by its identity, beyond those of that identity there now.
  CountEarlierRecords(uploads, plan.first_record, plan.steps);
  JournalFile journal = JournalFile::Write(dos, plan);

  ReceivedFile moving = dos.OpenReceived(step.source, settings.bad_ul_dir, OpenMode::kReadWrite);
  // Checked once more because the journal names this identity and the file was closed in between.
  // On a mismatch the run stops with the journal already written, and the next admission on this
  // node begins with FinishInterruptedJournal.
  if (moving.status != Received::kOpen || moving.id != step.source_id) {
    if (moving.status == Received::kOpen) dos.Close(moving.handle);
    RunTimeError(moving.status == Received::kMissing ? kFileNotFound : kAccessDenied,
                 {"opening", step.source, dos.HostPathForReport(step.source)});
  }
  TransferTotals totals;
  // Index 0 is the plan's only step. The totals stay at zero unless the file is in place, so the
  // uploader is not credited for a file that did not arrive.
  if (CarryOutStep(dos, settings.hs_ul_dir, step, 0, NothingDone(moving.handle), uploads, sysop_log,
                   &journal)
          .in_place) {
    totals.files = 1;
    totals.kbytes = file.kbytes;
  }
  // Comes after the step, since it needs the final totals; `held` decides through CreditOfRun how
  // the credit is treated.
  EndRun(dos, journal, totals, 0, uploads, sysop_log, &users, CreditOfRun(held));
  sysop_log.Close();
  kit.WriteLocalLine(file.name + " is in place in " + settings.tag_ul_dir + " for " +
                     file.caller_name +
                     (held ? ": not credited until validated." : ", who is credited."));
}

}  // namespace tovra
