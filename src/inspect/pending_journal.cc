#include "inspect/pending_journal.h"

#include "main/journal_validation.h"
#include "main/recovery.h"
#include "records/journal.h"
#include "records/journal_file.h"

namespace tovra {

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
          WhyNotCarriedOut(dos, settings, journal.found, journal.contents)) {
    std::optional<std::string> aside = JournalFile::SetAsideName(dos);
    return PendingJournal{name,
                          {"not carried out, " + *why + "; the next run sets it aside as " +
                           aside.value_or("TOVRA.J01 to TOVRA.J99 (all taken: it stops)")}};
  }
  return PendingJournal{name, DescribeJournal(dos, *journal.contents)};
}

}  // namespace tovra
