/*
 * Runs the sysop's test on a received file and, when it does not pass, plans what becomes of it.
 * TestUpload hands the tester an open handle and returns the verdict; RefuseFailedUpload turns
 * that verdict into a journal step. Nothing is moved or erased here: the step only names the
 * action, its source and its target.
 */
#include "upload/upload_testing.h"

#include <chrono>
#include <string>
#include <string_view>

#include "dos/dos_path.h"
#include "records/upload_lines.h"
#include "upload/check_time.h"
#include "upload/received_programs.h"

namespace tovra {

UploadTestVerdict TestUpload(UploadRun& run, const TransferFile& file) {
  Dos& dos = run.dos;
  DoorKit& kit = run.kit;
  const Settings& settings = run.settings;
  kit.SendLine(0, 7, 0, TestingNotice(file.file_name));

  UploadTestVerdict verdict;
  ReceivedFile found = dos.OpenReceived(file.path, settings.hs_ul_dir, OpenMode::kRead);
  if (found.status == Received::kOpen) {
    UploadTest test;
    test.file_name = file.file_name;
    test.uploader = run.upload.Uploader();
    test.time_limit = std::chrono::seconds(settings.ul_test_secs);
    test.tick = [&kit] { CheckTime(kit); };
    test.show_line = [&kit](std::string_view line) { kit.WriteLocalLine(line); };
    verdict = TestReceived(dos, found.handle, settings.ul_test, std::move(test));
    dos.Close(found.handle);
  } else {
    // HS_UL_DIR equal to TAG_UL_DIR, where an absent file is no error: there
    // is nothing to test.
    verdict = UploadTestVerdict::Untested(
        found.status == Received::kMissing ? "file removed" : "not a regular file");
  }
  if (!verdict.passed()) {
    kit.SendLine(0, 7, 0,
                 FailedTestNotice(file.file_name, verdict.kind == UploadTestVerdict::Kind::kBad));
  }
  return verdict;
}

JournalStep RefuseFailedUpload(UploadRun& run, const TransferFile& file,
                               const UploadTestVerdict& verdict) {
  Dos& dos = run.dos;
  const Settings& settings = run.settings;
  const bool bad = verdict.kind == UploadTestVerdict::Kind::kBad;
  JournalStep step;
  step.record.SetFileName(file.file_name);

  ReceivedFile found = dos.OpenReceived(file.path, settings.hs_ul_dir, OpenMode::kReadWrite);
  // Closed at once: only the status, name and id from the opening are used below.
  if (found.status == Received::kOpen) dos.Close(found.handle);
  std::string_view outcome;
  if (found.status == Received::kMissing) {
    outcome = "";  // nothing left to act on
  } else if (found.status != Received::kOpen) {
    outcome = kLeftInPlace;
  } else if (!settings.bad_ul_dir.empty()) {
    std::string target = InDirectory(settings.bad_ul_dir, file.file_name);
    // A taken name ends the choice here: the file is not erased even when it is bad and
    // KILL_BAD_UL is on, since that branch is reached only with BAD_UL_DIR empty.
    if (dos.FileExists(target)) {
      outcome = kBadNameTaken;
    } else {
      step.kind = JournalStep::Kind::kMoveToBad;
      step.target = target;
      // Its size as HS/Link gave it, for the list of held files.
      step.record.SetSizeBlocks(file.size_blocks);
      step.kbytes = file.kbytes;
      outcome = kMovedToBad;
    }
  } else if (bad && settings.kill_bad_ul) {
    // With KILL_BAD_UL on and no BAD_UL_DIR, a kBad verdict gives kErase, while an untested file
    // falls through to kLeftInPlace.
    step.kind = JournalStep::Kind::kErase;
    outcome = kErased;
  } else {
    outcome = kLeftInPlace;
  }
  if (step.kind != JournalStep::Kind::kNote) {
    step.source = InDirectory(settings.hs_ul_dir, found.name);
    // The id ties the move or erase to the very file found here, not just to its name.
    step.source_id = found.id;
  }
  step.log_line = FailedTestLine(file.file_name, bad, verdict.reason, verdict.last_output, outcome);
  return step;
}

}  // namespace tovra
