// The index by content of the upload directory (DUPE_CONTENT): TOVRA.IDX,
// beside the upload directory data file. For each regular file of
// TAG_UL_DIR it holds the file's name and stamp (size, device, inode,
// modification and change times) under the SHA-256 of its bytes, and, for
// an archive judged by its files, once more under their fingerprint
// (records/content_digest.h). It is a cache: an entry is believed only while
// the file it names is there with the very stamp it holds, so an index that
// is stale, even one that lost writes in a power cut, never makes a file a
// duplicate of bytes that are gone.
//
// Pages of 4096 bytes; a look-up reads the header and the one page of its
// key's bucket (and, rarely, an overflow page after it). Every page and
// both copies of the header carry a CRC-32: a torn or damaged page is
// found, and never believed. The layout is in docs/formats.md.
//
// Nodes share it: it is changed only under the lock of the data file's end
// (records/upload_directory_file.h), which every writer holds from before
// it opens the index to after it is done with it; a new index is written
// whole under another name and put in place of the old in one rename, so
// that a reader holds the old file or the new, never half of one.
#ifndef TOVRA_RECORDS_UPLOAD_INDEX_H_
#define TOVRA_RECORDS_UPLOAD_INDEX_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos.h"
#include "records/content_digest.h"

namespace tovra {

/// A file of the upload directory under one of its keys.
struct IndexEntry {
  enum class Kind : uint8_t {
    kBytes = 1,  // the key is the SHA-256 of its bytes
    kFiles = 2,  // the key is the fingerprint of its files (an archive)
  };
  Digest key;
  Kind kind = Kind::kBytes;
  std::string name;  // as the directory spells it, 1 to 255 bytes
  FileStamp stamp;
};

/// What the header of an index says.
struct IndexHeader {
  /// Of the header's two copies, the one whose check holds and whose
  /// sequence is the higher is the header.
  uint64_t sequence = 0;
  /// The upload directory the index is of: an index of another is foreign.
  FileId directory;
  /// The directory's change time (nanoseconds) at which the index was last
  /// known to hold every file in it; 0: not known to. Any name made in the
  /// directory, moved or erased since moves its change time.
  int64_t complete_at = 0;
  uint32_t buckets = 1;  // a power of two
  /// Files the last refresh saw but had no time to read: they make no
  /// upload a duplicate until a run or tovra --index reads them.
  uint32_t unindexed = 0;
  uint64_t entries = 0;

  bool operator==(const IndexHeader&) const = default;
};

/// Entries in their encoded form, one after another, for building a new
/// index without an object for each.
class IndexEntries {
 public:
  void Add(const IndexEntry& entry);
  size_t size() const { return at_.size(); }
  IndexEntry Get(size_t i) const;
  /// The name of entry `i`, and its kind, without decoding the rest.
  std::string_view NameOf(size_t i) const;
  IndexEntry::Kind KindOf(size_t i) const;
  FileStamp StampOf(size_t i) const;
  /// The bytes entry `i` takes in a page.
  std::string_view Encoded(size_t i) const;
  /// Takes in an entry already encoded; false when the bytes are none.
  bool AddEncoded(std::string_view bytes);
  /// The bytes all entries take.
  size_t bytes() const { return bytes_.size(); }
  /// Makes room for `entries` more entries of names of `name_bytes` in
  /// all, so that the entries are not copied as they grow.
  void Reserve(size_t entries, size_t name_bytes);
  /// The bytes an entry of a name of `name_bytes` takes.
  static size_t EntryBytes(size_t name_bytes);
  void Clear() {
    bytes_.clear();
    at_.clear();
  }

 private:
  std::string bytes_;
  std::vector<uint32_t> at_;
};

class UploadIndex {
 public:
  /// The index's name, the name it is written under before it takes the
  /// place of the old one, and the names kept for both (Dos::ReserveName).
  static constexpr std::string_view kName = "TOVRA.IDX";
  static constexpr std::string_view kNewName = "TOVRA.IDN";
  static constexpr std::string_view kNames = "TOVRA.ID?";
  static constexpr size_t kPageSize = 4096;

  /// The index's DOS path for the upload directory data file at
  /// `uploads_path`: beside it.
  static std::string PathFor(std::string_view uploads_path);
  /// The path that a new index is written at before it takes the index's
  /// place.
  static std::string NewPathFor(std::string_view uploads_path);

  enum class State {
    kMissing,   // no such file
    kReadable,  // a header of this format whose check holds, of this directory
    kDamaged,   // no copy of the header holds its check, or the file is too short for it
    kForeign,   // a whole index, of another directory (copied from elsewhere)
  };

  /// Opens the index at `path` of the upload directory `directory` for
  /// look-ups (kRead) or, under the data file's lock, to change it
  /// (kReadWrite), and reads its header. An index that this process cannot
  /// read (or that is no regular file) is kDamaged; one it cannot write
  /// (made by the sysop as another user) is opened to be read only, and
  /// changes nothing: it stays stale until a new one takes its place.
  static UploadIndex Open(Dos& dos, const std::string& path, const FileId& directory,
                          OpenMode mode = OpenMode::kRead);

  UploadIndex(UploadIndex&& other) noexcept;
  UploadIndex& operator=(UploadIndex&&) = delete;
  /// Closes an index still open, a failure unheard: one only read, or
  /// whose changes that count were synced (a header copy lost on the way
  /// leaves the index stale, never wrong). Close it to hear of it.
  ~UploadIndex();
  /// Closes the index; stops as Dos::Close does.
  void Close();

  State state() const { return state_; }
  const IndexHeader& header() const { return header_; }

  struct Found {
    std::vector<IndexEntry> entries;
    /// A page of the key's bucket failed its check: what it held is lost.
    bool damaged = false;
  };
  /// The entries of `kind` under `key`; none unless the index is kReadable.
  Found Find(const Digest& key, IndexEntry::Kind kind);

  struct Added {
    /// A page on the way failed its check: it was written anew, without
    /// what it held.
    bool damaged = false;
    /// A bucket has grown long: the index wants writing anew with more.
    bool crowded = false;
  };
  /// Adds `entries` (kReadWrite, kReadable) and syncs the index, so that
  /// they are on the disk before a header that counts on them. Nothing on
  /// an index this process cannot write.
  Added Add(const std::vector<IndexEntry>& entries);

  /// Writes `header` as the header's next copy (its sequence the next);
  /// not synced: a copy lost leaves the older one, which is never more
  /// than stale. Nothing on an index this process cannot write.
  void WriteHeader(IndexHeader header);

  /// Reads the entries of every page whose check holds into `into`; returns
  /// whether any page failed it.
  bool ReadAll(IndexEntries& into);

  /// Writes an index of the entries `which` of `entries` (all when empty
  /// and `all`) at `path`, the header's `complete_at`, `unindexed` and
  /// `directory` as given, and syncs it. Made for a new name: a file there
  /// (the same name left by a run that was killed) is erased first.
  static void WriteNew(Dos& dos, const std::string& path, const IndexHeader& header,
                       const IndexEntries& entries, const std::vector<uint32_t>& which);

 private:
  UploadIndex(Dos& dos, FileHandle file) : dos_(dos), file_(file) {}

  // Page `n`, read whole; false when it is not there whole.
  bool ReadPage(uint32_t n, std::string& page);
  void WritePage(uint32_t n, std::string& page);
  // The page of bucket `bucket`, its check holding; nothing when it fails it
  // (read again a few times first: another node may be writing it).
  std::optional<std::string> ReadBucketPage(uint32_t n, uint32_t bucket);
  uint32_t BucketOf(const Digest& key) const;

  Dos& dos_;
  FileHandle file_ = -1;
  bool writable_ = false;
  State state_ = State::kMissing;
  IndexHeader header_;
};

}  // namespace tovra

#endif  // TOVRA_RECORDS_UPLOAD_INDEX_H_
