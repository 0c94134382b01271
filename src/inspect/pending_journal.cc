#include "inspect/pending_journal.h"

#include "main/recovery.h"
#include "records/journal.h"

namespace tovra {

std::optional<PendingJournal> DescribePendingJournal(Dos& dos) {
  if (!dos.FileExists(kJournalName)) return std::nullopt;
  FileHandle f = dos.Open(kJournalName, OpenMode::kRead);
  std::string bytes(static_cast<size_t>(dos.Size(f)), '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    size_t n = dos.Read(f, bytes.data() + got, bytes.size() - got);
    if (n == 0) break;
    got += n;
  }
  dos.Close(f);
  bytes.resize(got);
  std::optional<JournalContents> journal = Journal::Decode(bytes);
  if (!journal) {
    return PendingJournal{kJournalName,
                          {"torn: written by a run that had changed nothing yet; the next run "
                           "removes it"}};
  }
  return PendingJournal{kJournalName, DescribeJournal(dos, *journal)};
}

}  // namespace tovra
