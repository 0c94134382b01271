// The caller of a journal as the user list holds him when the journal is
// finished: the BBS may have held his uploads (flag 14) or renamed him
// since the run was stopped. He is still the journal's caller, known by his
// record number, as the caller log named him: the records still to append
// carry the journal's name (the one he uploaded under, which the records
// already appended carry too), held ones the hold flag; a held caller is
// not credited, unless the stopped run had begun his credit already.
#ifndef TOVRA_RECORDS_JOURNAL_CALLER_H_
#define TOVRA_RECORDS_JOURNAL_CALLER_H_

#include <string>

#include "dos/dos.h"
#include "records/journal.h"

namespace tovra {

struct CallerNow {
  bool there = false;  // his record is in the user list
  bool held = false;   // his uploads wait for validation now
  std::string name;    // his name now, as the records would carry it
};

/// The record of the journal's caller in its user list now. Opens the user
/// list for reading only; changes nothing.
CallerNow LookUpCaller(Dos& dos, const JournalPlan& plan);

/// What finishing a journal does about its caller's credit.
enum class CreditNow {
  kCredit,    // credit him (or finish the credit begun)
  kHeld,      // his uploads wait for validation: not credited
  kNoRecord,  // his record is no longer in the user list: not credited
};

/// The credit, from the journal (its caller held when it was written, the
/// credit begun: its line or its counters marked) and the caller now.
CreditNow CreditOf(const JournalContents& journal, const CallerNow& caller);

/// Whether the records that finishing the journal still appends carry the
/// hold flag: the caller's uploads waited for validation then, or do now.
inline bool RecordsHeld(const JournalPlan& plan, const CallerNow& caller) {
  return plan.held || caller.held;
}

}  // namespace tovra

#endif  // TOVRA_RECORDS_JOURNAL_CALLER_H_
