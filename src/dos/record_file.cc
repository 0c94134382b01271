#include "dos/record_file.h"

#include <limits>
#include <memory>

#include "dos/console_break.h"

namespace tovra {
namespace {

// Sequential reads are served from blocks of about this size.
constexpr size_t kReadAheadBytes = 128 * 1024;

}  // namespace

RecordFile::RecordFile(Dos& dos, std::string_view dos_path, size_t record_size, OpenMode mode,
                       Site site)
    : dos_(dos),
      dos_path_(dos_path),
      file_(dos.Open(dos_path, mode, site)),
      record_size_(record_size) {}

FailedCall RecordFile::OnRecord(std::string_view operation, int64_t index) const {
  return {std::string(operation) + " record " + std::to_string(index) + " of", dos_path_,
          dos_.HostPathForReport(dos_path_)};
}

int64_t RecordFile::Length(Site site) { return dos_.Size(file_, site); }

int64_t RecordFile::Count(Site site) { return Length(site) / static_cast<int64_t>(record_size_); }

void RecordFile::Seek(int64_t index, Site site) {
  (void)site;
  CheckBreak();
  index_ = index;
}

bool RecordFile::EofPastReadAhead(Site site) {
  int64_t rs = static_cast<int64_t>(record_size_);
  if (index_ < 0) return false;  // names no record, but is not past the end
  if (index_ > std::numeric_limits<int64_t>::max() / rs) return true;
  // The block that a read here would take is read now: one system call
  // answers the end test and serves the records that follow.
  return ReadBlock(site) == 0;
}

size_t RecordFile::ReadBlock(Site site) {
  block_count_ = 0;
  size_t per_block = kReadAheadBytes / record_size_;
  if (per_block == 0) per_block = 1;
  const size_t block_bytes = per_block * record_size_;
  // Not cleared: only the pages that a read fills are ever touched.
  if (!block_) block_ = std::make_unique_for_overwrite<uint8_t[]>(block_bytes);
  int64_t start = index_ * static_cast<int64_t>(record_size_);
  SeekFile(start, site);
  file_offset_ = -1;  // unknown should the read fail
  size_t got = dos_.Read(file_, block_.get(), block_bytes, site);
  file_offset_ = start + static_cast<int64_t>(got);
  block_first_ = index_;
  block_count_ = static_cast<int64_t>(got / record_size_);
  return got;
}

void RecordFile::ReadAheadAt(Site site) {
  int64_t rs = static_cast<int64_t>(record_size_);
  if (index_ < 0 || index_ > std::numeric_limits<int64_t>::max() / rs) {
    RunTimeError(kDiskReadError, OnRecord("reading", index_), site);
  }
  ReadBlock(site);
  if (block_count_ == 0) RunTimeError(kDiskReadError, OnRecord("reading", index_), site);
}

void RecordFile::Write(const uint8_t* record, Site site) {
  int64_t rs = static_cast<int64_t>(record_size_);
  if (index_ < 0 || index_ > std::numeric_limits<int64_t>::max() / rs) {
    RunTimeError(kDiskWriteError, OnRecord("writing", index_), site);
  }
  SeekFile(index_ * rs, site);
  // The records read ahead are dropped, so that what is read after a write
  // comes from the file as it stands then, the written record included.
  block_count_ = 0;
  file_offset_ = -1;  // unknown should the write fail
  dos_.Write(file_, record, record_size_, site);
  ++index_;
  file_offset_ = index_ * rs;
}

void RecordFile::SeekFile(int64_t offset, Site site) {
  if (offset == file_offset_) {
    CheckBreak();
    return;
  }
  file_offset_ = -1;
  dos_.Seek(file_, offset, site);
  file_offset_ = offset;
}

void RecordFile::LockRecords(int64_t first, int64_t count, Site site) {
  int64_t rs = static_cast<int64_t>(record_size_);
  dos_.Lock(file_, first * rs, count * rs, site);
  block_count_ = 0;
}

void RecordFile::UnlockRecords(int64_t first, int64_t count, Site site) {
  int64_t rs = static_cast<int64_t>(record_size_);
  dos_.Unlock(file_, first * rs, count * rs, site);
}

void RecordFile::Append(const uint8_t* record, Site site) {
  Seek(Count(site), site);
  Write(record, site);
}

void RecordFile::Sync(Site site) { dos_.Sync(file_, site); }

void RecordFile::Close(Site site) {
  if (!open_) return;
  open_ = false;
  dos_.Close(file_, site);
}

}  // namespace tovra
