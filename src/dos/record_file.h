// A file of fixed-size records, such as the user list and the upload
// directory data file: opened for reading and writing (never created), or
// for reading only where it is only looked at, positioned by record number
// from 0, read and written in whole records.
#ifndef TOVRA_DOS_RECORD_FILE_H_
#define TOVRA_DOS_RECORD_FILE_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "dos/console_break.h"
#include "dos/dos.h"

namespace tovra {

class RecordFile {
 public:
  /// Opens the existing file for reading and writing, or (`mode` kRead)
  /// for reading only.
  RecordFile(Dos& dos, std::string_view dos_path, size_t record_size,
             OpenMode mode = OpenMode::kReadWrite, Site site = std::source_location::current());
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  size_t record_size() const { return record_size_; }

  /// The file's length in bytes.
  int64_t Length(Site site = std::source_location::current());
  /// The number of whole records (the length divided by the record size).
  int64_t Count(Site site = std::source_location::current());
  /// Moves to record `index`. A negative index names no record: a read
  /// there stops with 100, a write with 101.
  void Seek(int64_t index, Site site = std::source_location::current());
  /// True when the position is at or past the end of the file. Past the
  /// records read ahead, it reads the next block to find out.
  bool Eof(Site site = std::source_location::current()) {
    if (!InReadAhead()) return EofPastReadAhead(site);
    CheckBreak();
    return false;  // the record was in the file when the block was read
  }
  /// Reads the record at the position into `record` (record_size bytes) and
  /// advances; fewer bytes than a record stop with 100. Reads ahead in large
  /// blocks when records are read one after the other.
  void Read(uint8_t* record, Site site = std::source_location::current()) {
    std::memcpy(record, ReadInPlace(site), record_size_);
  }
  /// Reads the record at the position as Read does and advances, but leaves
  /// it where it was read ahead: its bytes hold until the next call on the
  /// file.
  const uint8_t* ReadInPlace(Site site = std::source_location::current()) {
    if (InReadAhead()) {
      CheckBreak();
    } else {
      ReadAheadAt(site);
    }
    return block_.get() + (index_++ - block_first_) * static_cast<int64_t>(record_size_);
  }
  /// Writes the record at the position and advances; reaches the file at once.
  void Write(const uint8_t* record, Site site = std::source_location::current());

  /// Locks `count` records from record `first` (0: to the end, however far
  /// the file grows) against every other process that locks them. The
  /// records read ahead are dropped, so that what is read next comes from
  /// the file as it stands under the lock.
  void LockRecords(int64_t first, int64_t count, Site site = std::source_location::current());
  void UnlockRecords(int64_t first, int64_t count, Site site = std::source_location::current());

  /// Counts the records and writes `record` after the last whole one, and
  /// leaves the position after it. Under a lock of the file's end
  /// (LockRecords(Count(), 0)), two runs appending at once each get their
  /// own place.
  void Append(const uint8_t* record, Site site = std::source_location::current());

  /// Writes what was written through to the disk.
  void Sync(Site site = std::source_location::current());
  /// Sets what was written going to the disk (Dos::StartSync).
  void StartSync() { dos_.StartSync(file_); }
  void Close(Site site = std::source_location::current());

  /// The file operation `operation` ("reading", "writing", ...) on record
  /// `index` of this file, as a run-time error stop names it: "reading
  /// record 7 of" the file's DOS path, and its host path.
  FailedCall OnRecord(std::string_view operation, int64_t index) const;

 private:
  // Whether the record at the position was read ahead. Eof and ReadInPlace
  // answer such a record inline (the description pass reads every record).
  bool InReadAhead() const {
    return index_ >= block_first_ && index_ < block_first_ + block_count_;
  }
  // Eof at a position outside the records read ahead.
  bool EofPastReadAhead(Site site);
  // Reads the block that starts at the position for a Read there; stops
  // with 100 when it holds no whole record.
  void ReadAheadAt(Site site);
  // Reads the block that starts at the position; returns the bytes read.
  size_t ReadBlock(Site site);
  // Moves the file's own position to byte `offset`, unless it is there.
  void SeekFile(int64_t offset, Site site);

  Dos& dos_;
  std::string dos_path_;  // for the report of a failure
  FileHandle file_;
  size_t record_size_;
  bool open_ = true;
  int64_t index_ = 0;  // the position, in records
  // Read-ahead: records [block_first_, block_first_ + block_count_) of the file.
  std::unique_ptr<uint8_t[]> block_;
  int64_t block_first_ = 0;
  int64_t block_count_ = 0;
  int64_t file_offset_ = -1;  // the file's own position in bytes; -1 unknown
};

}  // namespace tovra

#endif  // TOVRA_DOS_RECORD_FILE_H_
