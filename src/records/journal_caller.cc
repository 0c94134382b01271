#include "records/journal_caller.h"

#include "dos/record_file.h"
#include "records/user_record.h"
#include "textutil/words.h"

namespace tovra {

CallerNow LookUpCaller(Dos& dos, const JournalPlan& plan) {
  CallerNow now;
  RecordFile users(dos, plan.users_path, UserRecord::kSize, OpenMode::kRead);
  if (plan.caller >= 0 && plan.caller < users.Count()) {
    UserRecord user;
    users.Seek(plan.caller);
    users.Read(user.bytes.data());
    now.there = true;
    now.held = user.UploadsAwaitValidation();
    now.name = ProperName(user.UserName());
  }
  users.Close();
  return now;
}

CreditNow CreditOf(const JournalContents& journal, const CallerNow& caller) {
  const JournalPlan& plan = journal.plan;
  if (plan.held) return CreditNow::kHeld;
  if (!caller.there) return CreditNow::kNoRecord;
  // A credit whose line or counters the stopped run marked was decided
  // then: it is finished as it began, so that the log and the record agree.
  const size_t line = Journal::ExtraIndex(plan.steps.size(), Journal::kCreditLine);
  const bool begun = journal.marks.credit.has_value() ||
                     (line < journal.marks.lines.size() && journal.marks.lines[line].has_value());
  if (begun) return CreditNow::kCredit;
  return caller.held ? CreditNow::kHeld : CreditNow::kCredit;
}

}  // namespace tovra
