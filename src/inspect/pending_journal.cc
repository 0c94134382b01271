/*
 * Turns the journal on disk into lines of text: the file is read whole and closed, then decoded,
 * and what cannot be decoded is reported as torn.
 */
#include "inspect/pending_journal.h"

#include "main/recovery.h"
#include "records/journal.h"
#include "records/journal_file.h"

namespace tovra {

std::optional<PendingJournal> DescribePendingJournal(Dos& dos) {
  const std::string name(JournalFile::kPath);
  if (!dos.FileExists(name)) return std::nullopt;
  FileHandle f = dos.Open(name, OpenMode::kRead);
  std::string bytes(static_cast<size_t>(dos.Size(f)), '\0');
  // Cut to what was read, so that Decode gets no zero padding.
  bytes.resize(dos.ReadFully(f, bytes.data(), bytes.size()));
  dos.Close(f);
  std::optional<JournalContents> journal = Journal::Decode(bytes);
  if (!journal) {
    return PendingJournal{name,
                          {"torn: written by a run that had changed nothing yet; the next run "
                           "removes it"}};
  }
  return PendingJournal{name, DescribeJournal(dos, *journal)};
}

}  // namespace tovra
