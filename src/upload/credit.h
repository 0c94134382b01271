// Crediting the caller: his run's files and kilobytes added to his user
// record as it stands in the file, once.
#ifndef TOVRA_UPLOAD_CREDIT_H_
#define TOVRA_UPLOAD_CREDIT_H_

#include <cstdint>

#include "records/journal_file.h"
#include "records/user_file.h"
#include "upload/upload_run.h"

namespace tovra {

/// Reads record `n` again under its lock and writes it back with `totals`
/// added to its UploadKbytes and UploadCount, every other byte as found (so
/// that another node's credit, and a field the BBS changed meanwhile, are
/// kept). With a journal, the counters before and after are written to it,
/// and synced, before the record is: a credit that the journal shows
/// written (the record holds the counters after it) is not added again,
/// nor one whose counters someone else has changed since.
void CreditCaller(UserFile& users, int16_t n, const TransferTotals& totals, JournalFile* journal);

}  // namespace tovra

#endif  // TOVRA_UPLOAD_CREDIT_H_
