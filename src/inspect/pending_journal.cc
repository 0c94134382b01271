#include "inspect/pending_journal.h"

namespace tovra {

std::optional<PendingJournal> DescribePendingJournal(Dos& dos) {
  if (!dos.FileExists(kJournalName)) return std::nullopt;
  return PendingJournal{kJournalName, {}};
}

}  // namespace tovra
