/*
 * Carries out each call on the upload directory through one RecordFile made for records of
 * UploadRecord::kSize bytes. LockEnd, Append and UnlockEnd work as a group, joined by
 * locked_from_, while WriteDescription takes and gives back a lock of its own.
 */
#include "records/upload_directory_file.h"

namespace tovra {

UploadDirectoryFile::UploadDirectoryFile(Dos& dos, std::string_view dos_path, Site site)
    : file_(dos, dos_path, UploadRecord::kSize, OpenMode::kReadWrite, site) {}

int64_t UploadDirectoryFile::Count(Site site) { return file_.Count(site); }

void UploadDirectoryFile::Seek(int64_t index, Site site) { file_.Seek(index, site); }

void UploadDirectoryFile::Write(const UploadRecord& r, Site site) {
  file_.Write(r.bytes.data(), site);
}

void UploadDirectoryFile::LockEnd(Site site) {
  // Kept because an append raises Count: the unlock must name the start that was locked. Locked at
  // 5 records, it is given back from 5 even after two appends.
  locked_from_ = file_.Count(site);
  file_.LockRecords(locked_from_, 0, site);
}

void UploadDirectoryFile::UnlockEnd(Site site) { file_.UnlockRecords(locked_from_, 0, site); }

void UploadDirectoryFile::Append(const UploadRecord& r, Site site) {
  file_.Append(r.bytes.data(), site);
}

bool UploadDirectoryFile::WriteDescription(int64_t index, const UploadRecord& asked,
                                           std::string_view description, Site site) {
  // Locked before the count and the read, so that the comparison and the write rest on the same
  // bytes.
  file_.LockRecords(index, 1, site);
  UploadRecord now;
  // A file cut short meanwhile may hold no whole record there any more.
  const bool there = index < file_.Count(site);
  file_.Seek(index, site);
  if (there) file_.Read(now.bytes.data(), site);
  const bool same = there && now.FileName() == asked.FileName() &&
                    now.Uploader() == asked.Uploader() && now.DescriptionIs("?");
  if (same) {
    now.SetDescription(description);
    file_.Seek(index, site);
    file_.Write(now.bytes.data(), site);
  }
  file_.UnlockRecords(index, 1, site);
  return same;
}

void UploadDirectoryFile::Sync(Site site) { file_.Sync(site); }

void UploadDirectoryFile::Close(Site site) { file_.Close(site); }

}  // namespace tovra
