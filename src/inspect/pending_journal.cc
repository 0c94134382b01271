/*
 * Tells what the next run would do with a journal left on disk, without doing it.
 * DescribePendingJournals looks at the current path and then the old one, and DescribeJournalAt
 * reads what is there and decides whether it is torn, set aside or carried out. Only in the last
 * case does DescribeJournal go through the plan, wording steps by their checks while these are
 * pending and by their outcome once decided, and end with the caller's credit. The texts repeat
 * decisions of the run itself, so a change to those needs a change here.
 */
#include "inspect/pending_journal.h"

#include "config/journal_settings.h"
#include "records/journal.h"
#include "records/journal_caller.h"
#include "records/journal_file.h"
#include "records/journal_validation.h"
#include "records/node_state.h"
#include "records/step_assessment.h"
#include "records/upload_checks.h"

namespace tovra {
namespace {

// What the next run does with a step still to check: its checks, as the
// list of them names each, then the file put in place.
std::string WhatItsChecksDo(const JournalStep& step) {
  std::string out;
  bool may_refuse = false;
  for (const UploadCheck& check : kUploadChecks) {
    if (!Asks(step.checks, check)) continue;
    // The checks build one sentence: the first one asked for brings its opening words and the
    // path, the later ones only their continuation. An out that is still empty marks the first.
    out += out.empty() ? std::string(check.first) + step.CheckedPath() : std::string(check.then);
    may_refuse = may_refuse || check.may_refuse;
  }
  // The condition is added only when at least one of the checks asked for can refuse the file.
  return out + ", then put it in place" + (may_refuse ? " if it passes" : "");
}

// What the next run does with a decided step, from what it comes to
// there (`found`, its records looked for); empty for a step that only
// writes its line.
std::string WhatItComesTo(const JournalStep& step, StepOutcome outcome, StepAssessment& found) {
  const std::string name = step.record.FileName();
  const std::string taken = ": a duplicate, its name is taken in the upload directory";
  switch (outcome) {
    case StepOutcome::kMoveAndRecord:
      return "move " + step.source + " to " + step.target + ", append its record";
    case StepOutcome::kRecordMoved:
      // Here and for kRecord the outcome leaves open whether the record is already written; that
      // is looked up now, through found.records, which must therefore be set for both outcomes.
      return name + (found.records->Take(step.record) ? ": moved and recorded"
                                                      : ": moved, append its record");
    case StepOutcome::kRecord:
      return name + (found.records->Take(step.record) ? ": recorded" : ": append its record");
    case StepOutcome::kDuplicateErased:
      return name + taken +
             (found.file.state == MoveState::kGone ? ", already erased" : ", erase it");
    case StepOutcome::kDuplicateLeft:
      return name + taken;
    // Whether the file is there now makes no difference to the wording, so both outcomes share it.
    case StepOutcome::kErase:
    case StepOutcome::kNothingToErase:
      return "erase " + step.source + " if it is still there";
    case StepOutcome::kEraseCopy:
      return "erase " + step.source + " if it still holds the same " +
             (step.kind == JournalStep::Kind::kEraseSameFiles ? "files" : "bytes") + " as " +
             step.target;
    case StepOutcome::kCopyLeft:  // found only as a step is carried out
    case StepOutcome::kCopyKept:
      return "";
    case StepOutcome::kMoveToBad:
      return "move " + step.source + " to " + step.target + " (failed the upload test)";
    case StepOutcome::kMovedToBad:
      return name + ": moved to " + TargetDirectory(step.target);
    case StepOutcome::kBadNameTaken:
      return name + ": failed the upload test, its name is taken in " +
             TargetDirectory(step.target);
    case StepOutcome::kFileGone:
    case StepOutcome::kNameTaken:
      return name + ": cannot be completed, " + WhyNever(outcome);
    // The switch has no default, so a compiler that warns of unhandled enumerators can point here
    // when an outcome is added.
    case StepOutcome::kLineOnly:
      break;
  }
  return "";
}

// What finishing a journal would do, step by step; reads, changes nothing.
std::vector<std::string> DescribeJournal(Dos& dos, const JournalContents& journal) {
  const JournalPlan& plan = journal.plan;
  std::vector<std::string> out;
  // One RecordsPresent serves the whole loop and is handed to the assessment of every decided
  // step.
  RecordsPresent present(dos, plan, OpenMode::kRead);
  uint32_t files = 0;
  uint32_t to_check = 0;
  for (const JournalStep& step : plan.steps) {
    // A step with checks to come has no outcome yet. It is counted apart from files, because it
    // may still fail them.
    if (step.Pending()) {
      ++to_check;
      out.push_back(WhatItsChecksDo(step));
      continue;
    }
    StepAssessment found = AssessStep(dos, plan, step, present, OpenMode::kRead);
    // The assessment can leave the source file open, and a negative handle means that it did not.
    // Only the description is wanted here, so the handle is closed at once; otherwise a long plan
    // would pile up open files.
    if (found.file.source >= 0) dos.Close(found.file.source);
    const StepOutcome outcome = OutcomeOf(step, found.file);
    if (PutsInPlace(outcome)) ++files;
    std::string line = WhatItComesTo(step, outcome, found);
    if (!line.empty()) out.push_back(std::move(line));
  }
  const CallerNow caller = LookUpCaller(dos, plan);
  std::string credit;
  switch (CreditOf(journal, caller)) {
    case CreditNow::kHeld:
      credit = "not credited (uploads wait for validation)";
      break;
    case CreditNow::kNoRecord:
      credit = "not credited (his record is no longer in the user list)";
      break;
    case CreditNow::kCredit:
      credit =
          journal.marks.credit ? "credit written, checked against the user record" : "credit him";
      break;
  }
  // The record number can now carry another name than the plan noted. The remark is added to
  // whichever credit text was chosen.
  if (caller.there && caller.name != plan.caller_name) credit += "; now named " + caller.name;
  std::string more =
      to_check == 0 ? ""
                    : " and up to " + std::to_string(to_check) + " more that pass their checks";
  // With 2 files put in place and 3 steps to check, caller 7 gets "caller #7 NAME, 2 files and up
  // to 3 more that pass their checks: credit him".
  out.push_back("caller #" + std::to_string(plan.caller) + " " + plan.caller_name + ", " +
                std::to_string(files) + " files" + more + ": " + credit);
  return out;
}

// What the next run does with the journal at `path`: what it completes of
// it, step by step, or why it sets it aside, or that it is torn.
std::vector<std::string> DescribeJournalAt(Dos& dos, const Settings& settings,
                                           std::string_view path) {
  FileHandle f = dos.Open(path, OpenMode::kRead);
  JournalFile::Reading journal = JournalFile::Read(dos, f);
  // The journal has been read into memory, so the file is closed before the branches and no return
  // leaves it open.
  dos.Close(f);
  if (journal.found == JournalFile::Found::kTorn) {
    return {"torn: written by a run that had changed nothing yet; the next run removes it"};
  }
  if (std::optional<std::string> why =
          WhyNotCarriedOut(dos, JournalSettingsOf(settings), journal.found, journal.contents)) {
    std::optional<std::string> aside = JournalFile::SetAsideName(dos);
    return {"not carried out, " + *why + "; the next run sets it aside as " +
            aside.value_or("TOVRA.J01 ... (all taken: it stops)")};
  }
  // The contents are dereferenced without a test, which relies on WhyNotCarriedOut giving a reason
  // whenever there are none.
  return DescribeJournal(dos, *journal.contents);
}

}  // namespace

std::vector<PendingJournal> DescribePendingJournals(Dos& dos, const Settings& settings) {
  std::vector<PendingJournal> out;
  // Kept for later: the text for the old journal also depends on whether one stands at the new
  // place.
  const bool there = dos.FileExists(JournalFile::kPath);
  if (there) {
    out.push_back(
        {std::string(JournalFile::kPath), DescribeJournalAt(dos, settings, JournalFile::kPath)});
  }
  std::optional<EntryInfo> old = dos.LookAt(kOldJournalPath);
  // A directory or other special entry of the old name does not count as a journal; what was found
  // at the current path is still returned.
  if (!old || !old->regular) return out;
  PendingJournal left{std::string(kOldJournalPath), {}};
  const std::string new_place(JournalFile::kPath);
  // If callers' directories reach the node directory, a file of the old name may have been
  // uploaded by a caller, so the text leaves moving it to the sysop.
  if (CallersDirectories(dos, JournalSettingsOf(settings)).ReachNodeDirectory(dos)) {
    left.steps.push_back(
        "in the node directory, where callers' files come: never carried out, it may be a "
        "caller's; a journal of an earlier release goes to " +
        new_place + " by hand, and the next run then does this:");
  } else {
    left.steps.push_back("of an earlier release: the next run moves it to " + new_place +
                         (there ? " once the one there is done" : "") + ", then does this:");
  }
  // The steps follow the introduction that ends in a colon, so it must be pushed first. They are
  // worked out from the files as they are now, before a journal at the new place is finished.
  for (std::string& line : DescribeJournalAt(dos, settings, kOldJournalPath)) {
    left.steps.push_back(std::move(line));
  }
  out.push_back(std::move(left));
  return out;
}

}  // namespace tovra
