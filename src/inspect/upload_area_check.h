// The records of the upload directory data file against the files of the
// upload directory, letters folded as DOS compares names: files that no
// record names, records whose file is not there, file names that more than
// one record carries, and records still waiting for a description. The
// records come one at a time, in file order, so that the data file is read
// block by block and never held whole; the names are held a part at a
// time (NamePart), so that no data file, however large, needs more memory
// than a part of its names.
#ifndef TOVRA_INSPECT_UPLOAD_AREA_CHECK_H_
#define TOVRA_INSPECT_UPLOAD_AREA_CHECK_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "inspect/check_findings.h"
#include "records/upload_record.h"

namespace tovra {

/// Which of the names a check takes: those of part `index` of `count`
/// parts, each name in one part alone (by a hash of its folded letters).
/// The check of every part, each over all the records, finds what one
/// check of all the names finds.
struct NamePart {
  size_t index = 0;
  size_t count = 1;
};

class UploadAreaCheck {
 public:
  /// The names one check holds at most; more make it Full().
  static constexpr size_t kMostNames = size_t{1} << 18;

  /// `files`: the names of the upload directory's files, in byte order,
  /// the data file left out; `today`: today's day number; `part`: the
  /// names it takes, of the files and of the records.
  UploadAreaCheck(std::vector<std::string> files, uint16_t today, NamePart part = {});

  /// Record `index` of the data file, the next in file order. Records are
  /// looked up a batch at a time.
  void Add(int64_t index, const UploadRecord& r);

  /// Whether the part held more than kMostNames names: its findings are
  /// then incomplete, and the check must be made again in more parts.
  bool Full() const { return full_; }

  /// The number of parts that a check of `names` names (at most) needs.
  static size_t PartsFor(int64_t names);

  /// Adds this part's findings to `findings` (unrecorded_files,
  /// missing_files, duplicate_names and waiting, with their counts), in
  /// their order among those of every part added so far, each list cut to
  /// kMostListed.
  void Finish(CheckFindings& findings);

 private:
  // A name of at most 12 characters, letters folded to lower case, and its
  // length, in 16 bytes (what a FileName can hold): characters 0 to 11 and,
  // as byte 15, the length, read as two words in the machine's byte order.
  struct Key {
    uint64_t low = 0;
    uint64_t high = 0;

    bool operator==(const Key&) const = default;
  };

  // What one name stands for, in 24 bytes.
  struct Slot {
    Key key;
    int32_t first = -1;  // the first record that carries it; -1: none yet
    uint16_t upper = 0;  // the letters the first record writes in upper case, bit per place
    bool used : 1 = false;
    bool file : 1 = false;      // a file of the directory has the name
    bool repeated : 1 = false;  // a second record carries it
  };

  // Names are looked up this many at a time: their slots are fetched from
  // memory together, where one at a time each would wait for the last.
  static constexpr size_t kBatch = 32;

  static bool MakeKey(std::string_view name, Key* key, uint16_t* upper);
  // Whether the name of `key` is one of this check's part.
  bool InPart(const Key& key) const;
  // Where the search for `key` starts.
  size_t Home(const Key& key) const;
  // The slot of `key`, taken for it if it is new.
  Slot& Find(const Key& key, size_t home);
  // Makes room for `names` names, at most half the slots, keeping those in.
  void Resize(size_t names);
  // The slots of keys[0] to keys[n - 1] (n at most kBatch); false, and
  // Full(), when they would be more than kMostNames.
  bool FindBatch(const Key* keys, size_t n, Slot** slots);
  // Calls `fn` with each file's index and slot (null for a name too long
  // for a record), in the order of files_.
  void ForEachFile(const std::function<void(size_t file, Slot* slot)>& fn);
  // Looks the records waiting in pending_ up.
  void Flush();
  // One record, its name's key, its letters in upper case and its slot.
  void Take(const RecordRef& ref, const Key& key, uint16_t upper, Slot& slot);

  std::vector<std::string> files_;
  uint16_t today_;
  NamePart part_;
  bool full_ = false;
  std::vector<Slot> slots_;  // open addressing, 2^(64 - slot_shift_) of them
  int slot_shift_ = 60;
  size_t used_ = 0;                 // slots taken
  std::vector<RecordRef> pending_;  // records added, not yet looked up
  // The findings, each list cut at kMostListed, and their counts.
  std::vector<RecordRef> missing_;
  std::vector<DuplicateName> duplicates_;
  // The entry in duplicates_ of each name carried more than once that is
  // listed, by its first record.
  std::unordered_map<int32_t, size_t> duplicate_of_;
  std::vector<WaitingRecord> waiting_;
  int64_t missing_count_ = 0;
  int64_t duplicate_count_ = 0;
  int64_t waiting_count_ = 0;
};

}  // namespace tovra

#endif  // TOVRA_INSPECT_UPLOAD_AREA_CHECK_H_
