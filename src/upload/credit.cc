#include "upload/credit.h"

#include "records/real6.h"

namespace tovra {

void CreditCaller(UserFile& users, int16_t n, const TransferTotals& totals, JournalFile* journal) {
  UserRecord now;
  users.LockRecord(n);
  users.Seek(n);
  users.Read(now);
  const std::optional<JournalCredit>* written =
      journal != nullptr ? &journal->contents()->marks.credit : nullptr;
  if (written != nullptr && written->has_value()) {
    const JournalCredit& c = **written;
    bool before = now.UploadKbytes() == c.kbytes_before && now.UploadCount() == c.count_before;
    if (!before) {
      // Either the credit is there (the counters after it), or the record
      // has changed since in a way that cannot tell: it is not added again.
      users.UnlockRecord(n);
      return;
    }
  }
  JournalCredit credit;
  credit.kbytes_before = now.UploadKbytes();
  credit.count_before = now.UploadCount();
  Real6 kbytes;
  try {
    kbytes = RealAdd(RealFromUnsigned(totals.kbytes), now.UploadKbytes());
  } catch (const Stop& stop) {
    // An overflow of the record's own UploadKbytes: the stop names it.
    if (stop.kind() != Stop::Kind::kRuntimeError) throw;
    throw Stop::RuntimeError(stop.error_number(), stop.site(), users.OnRecord("crediting", n));
  }
  now.SetUploadKbytes(kbytes);
  now.SetUploadCount(static_cast<uint16_t>(now.UploadCount() + totals.files));
  credit.kbytes_after = now.UploadKbytes();
  credit.count_after = now.UploadCount();
  if (journal != nullptr) journal->MarkCredit(credit);
  users.Seek(n);
  users.Write(now);
  users.UnlockRecord(n);
}

}  // namespace tovra
