// The BBS upload directory data file: 147-byte upload records with no
// header, record i at byte i * 147. Opened for reading and writing, shared
// with the BBS, never created; every failure stops the program.
#ifndef TOVRA_RECORDS_UPLOAD_DIRECTORY_FILE_H_
#define TOVRA_RECORDS_UPLOAD_DIRECTORY_FILE_H_

#include <cstdint>
#include <string_view>

#include "dos/dos.h"
#include "dos/record_file.h"
#include "records/upload_record.h"

namespace tovra {

class UploadDirectoryFile {
 public:
  /// Opens the existing file for reading and writing.
  UploadDirectoryFile(Dos& dos, std::string_view dos_path,
                      Site site = std::source_location::current());

  /// The number of whole records; a partial record at the end is not counted.
  int64_t Count(Site site = std::source_location::current());
  /// Moves to record `index` (0 is the first).
  void Seek(int64_t index, Site site = std::source_location::current());
  /// True when the position is at or past the end of the file.
  bool Eof(Site site = std::source_location::current()) { return file_.Eof(site); }
  /// Reads the record at the position into `r` and advances by one.
  void Read(UploadRecord& r, Site site = std::source_location::current()) {
    ReadInPlace(site).CopyTo(r);
  }
  /// Reads the record at the position where it was read ahead, without a
  /// copy, and advances by one: the view holds until the next call on the file.
  UploadRecord::View ReadInPlace(Site site = std::source_location::current()) {
    return UploadRecord::View(file_.ReadInPlace(site));
  }
  /// Writes `r` at the position and advances by one.
  void Write(const UploadRecord& r, Site site = std::source_location::current());
  /// Locks the file from its last whole record on, however far it grows:
  /// no other run appends until UnlockEnd, while a lock that another
  /// program holds on an earlier record never delays it.
  void LockEnd(Site site = std::source_location::current());
  void UnlockEnd(Site site = std::source_location::current());
  /// Writes `r` just after the last whole record, and leaves the position
  /// after it; between LockEnd and UnlockEnd.
  void Append(const UploadRecord& r, Site site = std::source_location::current());
  /// Writes `description` into record `index` as the file holds it now,
  /// read again under a lock of its 147 bytes, when it is still the record
  /// of `asked`'s file (the same FileName and Uploader) and still waits for
  /// its description ("?"): every other byte stays as the BBS has it. False,
  /// nothing written, when it is not. Leaves the position after it.
  bool WriteDescription(int64_t index, const UploadRecord& asked, std::string_view description,
                        Site site = std::source_location::current());
  /// Writes what was written through to the disk.
  void Sync(Site site = std::source_location::current());
  /// Sets what was written going to the disk (Dos::StartSync).
  void StartSync() { file_.StartSync(); }
  void Close(Site site = std::source_location::current());

 private:
  RecordFile file_;
  int64_t locked_from_ = 0;  // the first record LockEnd locked
};

}  // namespace tovra

#endif  // TOVRA_RECORDS_UPLOAD_DIRECTORY_FILE_H_
