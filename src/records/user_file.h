// The BBS user list: a file of 585-byte user records with no header, record
// n at byte n * 585. Opened for reading and writing, shared with the BBS,
// never created; every failure stops the program.
#ifndef TOVRA_RECORDS_USER_FILE_H_
#define TOVRA_RECORDS_USER_FILE_H_

#include <cstdint>
#include <optional>
#include <string_view>

#include "dos/dos.h"
#include "dos/record_file.h"
#include "records/user_record.h"

namespace tovra {

class UserFile {
 public:
  /// Opens the existing file for reading and writing.
  UserFile(Dos& dos, std::string_view dos_path, Site site = std::source_location::current());

  /// Moves to record `n`, unchecked: a record past the end fails at the read
  /// (100), a negative `n` names no record and fails at the read (100) or
  /// the write (101).
  void Seek(int16_t n, Site site = std::source_location::current());
  /// Reads the 585 bytes at the position into `r`.
  void Read(UserRecord& r, Site site = std::source_location::current());
  /// Writes the 585 bytes of `r` at the position.
  void Write(const UserRecord& r, Site site = std::source_location::current());
  /// Locks record `n` against every other process that locks it, so that
  /// it can be read and written back with nothing changed in between; what
  /// is read next comes from the file.
  void LockRecord(int16_t n, Site site = std::source_location::current());
  void UnlockRecord(int16_t n, Site site = std::source_location::current());
  /// Writes what was written through to the disk.
  void Sync(Site site = std::source_location::current());
  /// Sets what was written going to the disk (Dos::StartSync).
  void StartSync() { file_.StartSync(); }
  void Close(Site site = std::source_location::current());

  /// The file operation `operation` on record `n`, as a run-time error stop
  /// names it (RecordFile::OnRecord).
  FailedCall OnRecord(std::string_view operation, int16_t n) const {
    return file_.OnRecord(operation, n);
  }

 private:
  RecordFile file_;
};

/// Record `n` of the user list at `dos_path`, read only; nothing when the
/// file holds no whole record `n` (a negative one included).
std::optional<UserRecord> ReadUserRecordIfThere(Dos& dos, std::string_view dos_path, int16_t n);

}  // namespace tovra

#endif  // TOVRA_RECORDS_USER_FILE_H_
