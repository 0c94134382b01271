/*
 * Hands each upload directory operation to a fixed-length record file, adding only the start of
 * the locked range, which LockEnd leaves for UnlockEnd.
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
  // Kept in a member because an Append under the lock raises the count, and a fresh count would
  // name a different range to unlock.
  locked_from_ = file_.Count(site);
  file_.LockRecords(locked_from_, 0, site);
}

void UploadDirectoryFile::UnlockEnd(Site site) { file_.UnlockRecords(locked_from_, 0, site); }

void UploadDirectoryFile::Append(const UploadRecord& r, Site site) {
  file_.Append(r.bytes.data(), site);
}

void UploadDirectoryFile::Sync(Site site) { file_.Sync(site); }

void UploadDirectoryFile::Close(Site site) { file_.Close(site); }

}  // namespace tovra
