/*
 * Forwards each UserFile operation to one RecordFile, handing on the caller's `site` with it,
 * while the lookup function opens a read-only RecordFile of its own for a single record.
 */
#include "records/user_file.h"

namespace tovra {

UserFile::UserFile(Dos& dos, std::string_view dos_path, Site site)
    : file_(dos, dos_path, UserRecord::kSize, OpenMode::kReadWrite, site) {}

void UserFile::Seek(int16_t n, Site site) { file_.Seek(n, site); }

void UserFile::Read(UserRecord& r, Site site) { file_.Read(r.bytes.data(), site); }

void UserFile::Write(const UserRecord& r, Site site) { file_.Write(r.bytes.data(), site); }

void UserFile::LockRecord(int16_t n, Site site) { file_.LockRecords(n, 1, site); }

void UserFile::UnlockRecord(int16_t n, Site site) { file_.UnlockRecords(n, 1, site); }

void UserFile::Sync(Site site) { file_.Sync(site); }

void UserFile::Close(Site site) { file_.Close(site); }

std::optional<UserRecord> ReadUserRecordIfThere(Dos& dos, std::string_view dos_path, int16_t n) {
  RecordFile users(dos, dos_path, UserRecord::kSize, OpenMode::kRead);
  std::optional<UserRecord> user;
  // Tested before the seek because a failed read stops the program: with 10 records, 9 is read and
  // 10 gives nothing.
  if (n >= 0 && n < users.Count()) {
    users.Seek(n);
    users.Read(user.emplace().bytes.data());
  }
  users.Close();
  return user;
}

}  // namespace tovra
