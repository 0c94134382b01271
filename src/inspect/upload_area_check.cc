#include "inspect/upload_area_check.h"

#include <algorithm>
#include <cstring>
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

void UploadAreaCheck::FindBatch(const Key* keys, size_t n, Slot** slots) {
  if (2 * (used_ + n) > slots_.size()) Resize(2 * (used_ + n));
  size_t homes[kBatch];
  for (size_t i = 0; i < n; ++i) {
    homes[i] = Home(keys[i]);
    __builtin_prefetch(&slots_[homes[i]]);
  }
  for (size_t i = 0; i < n; ++i) slots[i] = &Find(keys[i], homes[i]);
}

void UploadAreaCheck::ForEachFile(const std::function<void(size_t file, Slot* slot)>& fn) {
  Key keys[kBatch];
  size_t files[kBatch];
  Slot* slots[kBatch];
  for (size_t start = 0; start < files_.size(); start += kBatch) {
    size_t n = 0;
    for (size_t f = start; f < std::min(files_.size(), start + kBatch); ++f) {
      uint16_t upper = 0;
      if (MakeKey(files_[f], &keys[n], &upper)) {
        files[n++] = f;
      } else {
        fn(f, nullptr);
      }
    }
    FindBatch(keys, n, slots);
    for (size_t i = 0; i < n; ++i) fn(files[i], slots[i]);
  }
}

UploadAreaCheck::UploadAreaCheck(std::vector<std::string> files, int64_t records, uint16_t today)
    : files_(std::move(files)), today_(today) {
  // Mostly the files and the records bear the same names: room for the
  // more numerous of them, and more when it is taken.
  Resize(std::max(files_.size(), static_cast<size_t>(records)));
  // Each list can hold at most every record; room kept for that is never
  // written, and costs nothing, where it is not taken, while a list that
  // grew would copy what it holds each time.
  missing_.reserve(static_cast<size_t>(records));
  waiting_.reserve(static_cast<size_t>(records));
  pending_.reserve(kBatch);
  ForEachFile([](size_t, Slot* slot) {
    if (slot != nullptr) slot->file = true;
  });
}

void UploadAreaCheck::Add(int64_t index, const UploadRecord& r) {
  pending_.push_back(RecordRef{index, r});
  if (pending_.size() == kBatch) Flush();
}

void UploadAreaCheck::Flush() {
  Key keys[kBatch];
  uint16_t uppers[kBatch];
  Slot* slots[kBatch];
  for (size_t i = 0; i < pending_.size(); ++i) {
    MakeKey(pending_[i].record.FileName(), &keys[i], &uppers[i]);  // never longer than 12
  }
  FindBatch(keys, pending_.size(), slots);
  for (size_t i = 0; i < pending_.size(); ++i) Take(pending_[i], keys[i], uppers[i], *slots[i]);
  pending_.clear();
}

void UploadAreaCheck::Take(const RecordRef& ref, const Key& key, uint16_t upper, Slot& slot) {
  int64_t index = ref.index;
  const UploadRecord& r = ref.record;
  if (!slot.file) missing_.push_back(ref);
  if (slot.first < 0) {
    slot.first = static_cast<int32_t>(index);
    slot.upper = upper;
  } else {
    auto [it, is_new] = duplicate_of_.try_emplace(slot.first, duplicates_.size());
    if (is_new) {
      duplicates_.push_back(
          DuplicateName{Spelling(key.low, key.high, slot.upper), {int64_t{slot.first}}});
    }
    duplicates_[it->second].indexes.push_back(index);
  }
  if (r.DescriptionIs("?")) {
    waiting_.push_back(WaitingRecord{ref, int64_t{today_} - r.DayNumber()});
  }
}

void UploadAreaCheck::Finish(CheckFindings& findings) {
  Flush();
  ForEachFile([&](size_t file, Slot* slot) {
    if (slot == nullptr || slot->first < 0) findings.unrecorded_files.push_back(files_[file]);
  });
  findings.missing_files = std::move(missing_);
  findings.duplicate_names = std::move(duplicates_);
  findings.waiting = std::move(waiting_);
}

}  // namespace tovra
