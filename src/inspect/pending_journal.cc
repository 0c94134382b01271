#include "inspect/pending_journal.h"

#include "config/journal_settings.h"
#include "records/journal.h"
#include "records/journal_file.h"
#include "records/journal_validation.h"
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
    out += out.empty() ? std::string(check.first) + step.CheckedPath() : std::string(check.then);
    may_refuse = may_refuse || check.may_refuse;
  }
  return out + ", then put it in place" + (may_refuse ? " if it passes" : "");
}

// What finishing a journal would do, step by step; reads, changes nothing.
std::vector<std::string> DescribeJournal(Dos& dos, const JournalContents& journal) {
  const JournalPlan& plan = journal.plan;
  std::vector<std::string> out;
  RecordsPresent present(dos, plan, OpenMode::kRead);
  uint32_t files = 0;
  uint32_t to_check = 0;
  for (const JournalStep& step : plan.steps) {
    const std::string name = step.record.FileName();
    if (step.Pending()) {
      ++to_check;
      out.push_back(WhatItsChecksDo(step));
      continue;
    }
    switch (ActionOf(step)) {
      case StepAction::kPlace: {
        MoveAssessment a = AssessMove(dos, plan, step, OpenMode::kRead);
        if (a.source >= 0) dos.Close(a.source);
        MoveState state = a.state;
        bool recorded = state == MoveState::kDone && present.Take(step.record);
        if (state == MoveState::kToDo) {
          out.push_back("move " + step.source + " to " + step.target + ", append its record");
        } else if (state == MoveState::kDone) {
          out.push_back(name + (recorded ? ": moved and recorded" : ": moved, append its record"));
        } else if (step.TakenIsDuplicate() && a.target_taken) {
          out.push_back(name + ": a duplicate, its name is taken in the upload directory" +
                        (step.kind == JournalStep::Kind::kMoveElseErase ? ", erase it" : ""));
        } else {
          out.push_back(name + ": cannot be completed, " + Why(state));
        }
        if (state == MoveState::kDone || state == MoveState::kToDo) ++files;
        break;
      }
      case StepAction::kMoveToBad: {
        MoveAssessment a = AssessMove(dos, plan, step, OpenMode::kRead);
        if (a.source >= 0) dos.Close(a.source);
        if (a.state == MoveState::kToDo) {
          out.push_back("move " + step.source + " to " + step.target + " (failed the upload test)");
        } else if (a.state == MoveState::kDone) {
          out.push_back(name + ": moved to " + TargetDirectory(step.target));
        } else if (a.state == MoveState::kTaken) {
          out.push_back(name + ": failed the upload test, its name is taken in " +
                        TargetDirectory(step.target));
        } else {
          out.push_back(name + ": cannot be completed, " + Why(a.state));
        }
        break;
      }
      case StepAction::kRecord:
        out.push_back(name + (present.Take(step.record) ? ": recorded" : ": append its record"));
        ++files;
        break;
      case StepAction::kErase:
        out.push_back("erase " + step.source + " if it is still there");
        break;
      case StepAction::kNone:
        break;
    }
  }
  std::string credit = plan.held ? "not credited (uploads wait for validation)"
                                 : (journal.marks.credit ? "credit written, checked against the "
                                                           "user record"
                                                         : "credit him");
  std::string more =
      to_check == 0 ? ""
                    : " and up to " + std::to_string(to_check) + " more that pass their checks";
  out.push_back("caller #" + std::to_string(plan.caller) + " " + plan.caller_name + ", " +
                std::to_string(files) + " files" + more + ": " + credit);
  return out;
}

}  // namespace

std::optional<PendingJournal> DescribePendingJournal(Dos& dos, const Settings& settings) {
  const std::string name(JournalFile::kPath);
  if (!dos.FileExists(name)) return std::nullopt;
  FileHandle f = dos.Open(name, OpenMode::kRead);
  JournalFile::Reading journal = JournalFile::Read(dos, f);
  dos.Close(f);
  if (journal.found == JournalFile::Found::kTorn) {
    return PendingJournal{name,
                          {"torn: written by a run that had changed nothing yet; the next run "
                           "removes it"}};
  }
  if (std::optional<std::string> why =
          WhyNotCarriedOut(dos, JournalSettingsOf(settings), journal.found, journal.contents)) {
    std::optional<std::string> aside = JournalFile::SetAsideName(dos);
    return PendingJournal{name,
                          {"not carried out, " + *why + "; the next run sets it aside as " +
                           aside.value_or("TOVRA.J01 to TOVRA.J99 (all taken: it stops)")}};
  }
  return PendingJournal{name, DescribeJournal(dos, *journal.contents)};
}

}  // namespace tovra
