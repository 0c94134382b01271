#include "inspect/upload_area_check.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <utility>

namespace tovra {
namespace {

constexpr uint64_t kEachByte = 0x0101010101010101u;

// 0x80 in each byte of the eight in `x` that is a letter A to Z, else 0:
// the byte's low seven bits plus 0x80 - "A" reach 0x80 from "A" on, plus
// 0x80 - "Z" - 1 from past "Z" on, and no sum carries into the next byte.
uint64_t UpperCaseLetters(uint64_t x) {
  uint64_t low7 = x & (0x7F * kEachByte);
  uint64_t from_a = low7 + (0x80 - 'A') * kEachByte;
  uint64_t past_z = low7 + (0x80 - 'Z' - 1) * kEachByte;
  return from_a & ~past_z & ~x & (0x80 * kEachByte);
}

// Bit i set for each byte i of `x` that holds 0x80 (as UpperCaseLetters
// gives): the product gathers bit 7 of every byte into the top byte.
uint16_t ByteMask(uint64_t x) {
  return static_cast<uint16_t>(((x >> 7) * 0x0102040810204080u) >> 56);
}

// The name of `key` (bytes as MakeKey packs them) with the letters that
// `upper` marks in upper case.
std::string Spelling(uint64_t low, uint64_t high, uint16_t upper) {
  char bytes[16];
  std::memcpy(bytes, &low, 8);
  std::memcpy(bytes + 8, &high, 8);
  std::string name(bytes, static_cast<uint8_t>(bytes[15]));
  for (size_t i = 0; i < name.size(); ++i) {
    if (upper & (1u << i)) name[i] = static_cast<char>(name[i] - 'a' + 'A');
  }
  return name;
}

}  // namespace

bool UploadAreaCheck::MakeKey(std::string_view name, Key* key, uint16_t* upper) {
  // A longer name of the directory is named by no record.
  if (name.size() > UploadRecord::kFileNameWidth) return false;
  char bytes[16] = {};
  std::memcpy(bytes, name.data(), name.size());
  bytes[15] = static_cast<char>(name.size());
  std::memcpy(&key->low, bytes, 8);
  std::memcpy(&key->high, bytes + 8, 8);
  uint64_t upper_low = UpperCaseLetters(key->low);
  uint64_t upper_high = UpperCaseLetters(key->high);  // the length byte is no letter
  key->low |= upper_low >> 2;                         // 0x80 >> 2 is the 0x20 between "A" and "a"
  key->high |= upper_high >> 2;
  *upper = static_cast<uint16_t>(ByteMask(upper_low) | ByteMask(upper_high) << 8);
  return true;
}

bool UploadAreaCheck::InPart(const Key& key) const {
  if (part_.count == 1) return true;
  // Other bits of another product than Home's: the names of one part are
  // spread over the whole table.
  uint64_t h = ((key.high * 0x9E3779B97F4A7C15u) ^ key.low) * 0xC2B2AE3D27D4EB4Fu;
  return (h >> 20) % part_.count == part_.index;
}

size_t UploadAreaCheck::PartsFor(int64_t names) {
  // Half the room of a part, so that a part of names spread by their hash
  // is seldom full.
  const int64_t per_part = static_cast<int64_t>(kMostNames / 2);
  return static_cast<size_t>(std::max<int64_t>(1, (names + per_part - 1) / per_part));
}

size_t UploadAreaCheck::Home(const Key& key) const {
  // The top bits of a product depend on every bit of the key.
  uint64_t h = ((key.low * 0xC2B2AE3D27D4EB4Fu) ^ key.high) * 0x9E3779B97F4A7C15u;
  return static_cast<size_t>(h >> slot_shift_);
}

UploadAreaCheck::Slot& UploadAreaCheck::Find(const Key& key, size_t home) {
  size_t mask = slots_.size() - 1;
  for (size_t i = home;; i = (i + 1) & mask) {
    Slot& slot = slots_[i];
    if (!slot.used) {
      slot.used = true;
      slot.key = key;
      ++used_;
      return slot;
    }
    if (slot.key == key) return slot;
  }
}

void UploadAreaCheck::Resize(size_t names) {
  // At most half full, so that a search ends soon.
  size_t size = 16;
  int shift = 60;
  while (size < 2 * names) {
    size *= 2;
    --shift;
  }
  std::vector<Slot> old(size);
  old.swap(slots_);
  slot_shift_ = shift;
  used_ = 0;
  for (const Slot& slot : old) {
    if (slot.used) Find(slot.key, Home(slot.key)) = slot;
  }
}

bool UploadAreaCheck::FindBatch(const Key* keys, size_t n, Slot** slots) {
  if (used_ + n > kMostNames) {
    full_ = true;
    return false;
  }
  if (2 * (used_ + n) > slots_.size()) Resize(2 * (used_ + n));
  size_t homes[kBatch];
  for (size_t i = 0; i < n; ++i) {
    homes[i] = Home(keys[i]);
    __builtin_prefetch(&slots_[homes[i]]);
  }
  for (size_t i = 0; i < n; ++i) slots[i] = &Find(keys[i], homes[i]);
  return true;
}

void UploadAreaCheck::ForEachFile(const std::function<void(size_t file, Slot* slot)>& fn) {
  Key keys[kBatch];
  size_t files[kBatch];
  Slot* slots[kBatch];
  for (size_t start = 0; start < files_.size(); start += kBatch) {
    size_t n = 0;
    for (size_t f = start; f < std::min(files_.size(), start + kBatch); ++f) {
      uint16_t upper = 0;
      if (!MakeKey(files_[f], &keys[n], &upper)) {
        if (part_.index == 0) fn(f, nullptr);  // a name of no record: the first part's
      } else if (InPart(keys[n])) {
        files[n++] = f;
      }
    }
    if (!FindBatch(keys, n, slots)) return;
    for (size_t i = 0; i < n; ++i) fn(files[i], slots[i]);
  }
}

UploadAreaCheck::UploadAreaCheck(std::vector<std::string> files, uint16_t today, NamePart part)
    : files_(std::move(files)), today_(today), part_(part) {
  // Mostly the records bear the names of the files: room for this part's
  // files, and more as the records bring other names.
  Resize(std::min(files_.size() / part_.count + 1, kMostNames));
  pending_.reserve(kBatch);
  ForEachFile([](size_t, Slot* slot) {
    if (slot != nullptr) slot->file = true;
  });
}

void UploadAreaCheck::Add(int64_t index, const UploadRecord& r) {
  if (full_) return;
  pending_.push_back(RecordRef{index, r});
  if (pending_.size() == kBatch) Flush();
}

void UploadAreaCheck::Flush() {
  Key keys[kBatch];
  uint16_t uppers[kBatch];
  Slot* slots[kBatch];
  size_t n = 0;
  for (const RecordRef& ref : pending_) {
    MakeKey(ref.record.FileName(), &keys[n], &uppers[n]);  // never longer than 12
    if (InPart(keys[n])) pending_[n++] = ref;
  }
  if (FindBatch(keys, n, slots)) {
    for (size_t i = 0; i < n; ++i) Take(pending_[i], keys[i], uppers[i], *slots[i]);
  }
  pending_.clear();
}

void UploadAreaCheck::Take(const RecordRef& ref, const Key& key, uint16_t upper, Slot& slot) {
  int64_t index = ref.index;
  const UploadRecord& r = ref.record;
  if (!slot.file) {
    ++missing_count_;
    if (missing_.size() < kMostListed) missing_.push_back(ref);
  }
  if (slot.first < 0) {
    slot.first = static_cast<int32_t>(index);
    slot.upper = upper;
  } else {
    if (!slot.repeated) {
      slot.repeated = true;
      ++duplicate_count_;
      if (duplicates_.size() < kMostListed) {
        duplicate_of_.emplace(slot.first, duplicates_.size());
        duplicates_.push_back(
            DuplicateName{Spelling(key.low, key.high, slot.upper), {int64_t{slot.first}}, 1});
      }
    }
    auto listed = duplicate_of_.find(slot.first);
    if (listed != duplicate_of_.end()) {
      DuplicateName& d = duplicates_[listed->second];
      ++d.records;
      if (d.indexes.size() < kMostIndexesListed) d.indexes.push_back(index);
    }
  }
  if (r.DescriptionIs("?")) {
    ++waiting_count_;
    if (waiting_.size() < kMostListed) {
      waiting_.push_back(WaitingRecord{ref, int64_t{today_} - r.DayNumber()});
    }
  }
}

namespace {

// Appends `part` to `all` and keeps the first `most` of the two in the
// order of `before`; each is in that order already.
template <typename T, typename Before>
void MergeListed(std::vector<T>& all, std::vector<T>&& part, Before before,
                 size_t most = kMostListed) {
  const bool was_empty = all.empty();
  all.insert(all.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
  if (!was_empty) std::stable_sort(all.begin(), all.end(), before);
  if (all.size() > most) all.resize(most);
}

}  // namespace

void UploadAreaCheck::Finish(CheckFindings& findings) {
  Flush();
  std::vector<std::string> unrecorded;
  ForEachFile([&](size_t file, Slot* slot) {
    if (slot == nullptr || slot->first < 0) unrecorded.push_back(files_[file]);
  });
  // Every one: the directory is listed whole anyway.
  MergeListed(findings.unrecorded_files, std::move(unrecorded), std::less<std::string>(),
              files_.size() + findings.unrecorded_files.size());
  auto by_index = [](const auto& a, const auto& b) { return a.index < b.index; };
  MergeListed(findings.missing_files, std::move(missing_), by_index);
  findings.missing_file_count += missing_count_;
  // In the order of their first repeat.
  MergeListed(
      findings.duplicate_names, std::move(duplicates_),
      [](const DuplicateName& a, const DuplicateName& b) { return a.indexes[1] < b.indexes[1]; });
  findings.duplicate_name_count += duplicate_count_;
  MergeListed(findings.waiting, std::move(waiting_),
              [](const WaitingRecord& a, const WaitingRecord& b) {
                return a.record.index < b.record.index;
              });
  findings.waiting_count += waiting_count_;
}

}  // namespace tovra
