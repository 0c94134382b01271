#include "dos/directory_names.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string_view>
#include <utility>

namespace tovra {

int ReadDirectoryNames(const std::string& dir, std::vector<std::string>* names) {
  names->clear();
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return errno;
  int err = 0;
  for (;;) {
    errno = 0;
    dirent* entry = readdir(d);
    if (entry == nullptr) {
      err = errno;
      break;
    }
    std::string_view name(entry->d_name);
    if (name != "." && name != "..") names->emplace_back(name);
  }
  closedir(d);
  if (err == 0) SortNames(*names);
  return err;
}

void SortNames(std::vector<std::string>& names) {
  // Sorted by their first eight bytes as a number (most significant
  // first, missing bytes 0: the same order as the bytes'), the names
  // compared whole only where those are equal; the pairs sorted are small
  // and lie together.
  struct Entry {
    uint64_t head;
    uint32_t index;
  };
  std::vector<Entry> entries(names.size());
  for (uint32_t i = 0; i < entries.size(); ++i) {
    uint64_t head = 0;
    const std::string& name = names[i];
    for (size_t k = 0; k < 8; ++k) {
      head = head << 8 | (k < name.size() ? static_cast<uint8_t>(name[k]) : 0);
    }
    entries[i] = {head, i};
  }
  std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
    if (a.head != b.head) return a.head < b.head;
    return names[a.index] < names[b.index];
  });
  std::vector<std::string> sorted;
  sorted.reserve(names.size());
  for (const Entry& e : entries) sorted.push_back(std::move(names[e.index]));
  names = std::move(sorted);
}

}  // namespace tovra
