/*
 * Tests one received file and, when it fails, plans what becomes of it. TestUpload opens the file,
 * passes the tester's output through ScreenLines to the local screen and returns a verdict.
 * RefuseFailedUpload takes that verdict and looks the file up anew, so it belongs after the test.
 * It moves and erases nothing itself: the JournalStep it returns holds the action, the file's
 * identity and the sysop log line.
 */
#include "main/upload_testing.h"

#include <chrono>
#include <string>
#include <string_view>

#include "main/check_lines.h"

namespace tovra {
namespace {

// The tester's output on the local screen, one line at a time as it
// comes; a line ends at LF, and a CR before it is dropped.
class ScreenLines {
 public:
  explicit ScreenLines(DoorKit& kit) : kit_(kit) {}

  void Add(std::string_view piece) {
    pending_ += piece;
    // A piece may hold several lines or only part of one, so the rest waits in pending_:
    // "ab\r\ncd" shows "ab" and keeps "cd" until its LF or Finish.
    for (size_t end; (end = pending_.find('\n')) != std::string::npos;) {
      Show(std::string_view(pending_).substr(0, end));
      pending_.erase(0, end + 1);
    }
  }
  void Finish() {
    if (!pending_.empty()) Show(pending_);
    pending_.clear();
  }

 private:
  void Show(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    kit_.WriteLocalLine(line);
  }

  DoorKit& kit_;
  std::string pending_;
};

}  // namespace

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
    test.tick = [&kit] { kit.CheckClock(); };
    ScreenLines screen(kit);
    // The callback holds screen by reference, so screen must outlive the TestReceived call; Finish
    // then shows a last line that had no LF.
    test.show_output = [&screen](std::string_view piece) { screen.Add(piece); };
    verdict = dos.TestReceived(found.handle, settings.ul_test, std::move(test));
    screen.Finish();
    dos.Close(found.handle);
  } else {
    // HS_UL_DIR equal to TAG_UL_DIR, where an absent file is no error: there
    // is nothing to test.
    verdict = UploadTestVerdict::Failed(found.status == Received::kMissing ? "file removed"
                                                                           : "not a regular file");
  }
  // A file that could not be opened has a failed verdict too, so the caller gets the same notice
  // for it.
  if (!verdict.passed) kit.SendLine(0, 7, 0, FailedTestNotice(file.file_name));
  return verdict;
}

JournalStep RefuseFailedUpload(UploadRun& run, const TransferFile& file,
                               const UploadTestVerdict& verdict) {
  Dos& dos = run.dos;
  const Settings& settings = run.settings;
  JournalStep step;
  step.record.SetFileName(file.file_name);

  ReceivedFile found = dos.OpenReceived(file.path, settings.hs_ul_dir, OpenMode::kReadWrite);
  if (found.status == Received::kOpen) dos.Close(found.handle);
  std::string_view outcome;
  if (found.status == Received::kMissing) {
    outcome = "";  // nothing left to act on
  } else if (found.status != Received::kOpen) {
    outcome = kLeftInPlace;
  } else if (!settings.bad_ul_dir.empty()) {
    std::string target = settings.bad_ul_dir + file.file_name;
    // A taken name leaves the kind at its default, kNote, so the step only logs.
    if (dos.FileExists(target)) {
      outcome = kBadNameTaken;
    } else {
      step.kind = JournalStep::Kind::kMoveToBad;
      step.target = target;
      outcome = kMovedToBad;
    }
  } else if (settings.kill_bad_ul) {
    step.kind = JournalStep::Kind::kErase;
    outcome = kErased;
  } else {
    outcome = kLeftInPlace;
  }
  // A note acts on no file and keeps its source empty; the other kinds need the name and identity
  // found after the test.
  if (step.kind != JournalStep::Kind::kNote) {
    step.source = settings.hs_ul_dir + found.name;
    step.source_id = found.id;
  }
  step.log_line = FailedTestLine(file.file_name, verdict.reason, outcome);
  return step;
}

}  // namespace tovra
