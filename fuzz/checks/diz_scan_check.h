// Reading an archive's FILE_ID.DIZ, and its files' sizes and CRC-32s, on
// arbitrary bytes, in this process (the confined child is left out, so that
// it runs fast): each scan ends, within its limits, a DIZ found is a regular
// entry of a DIZ's name whose path stays inside the archive, no more files
// come than entries were allowed, and reading the same bytes from a file
// descriptor gives the same answers.
//
// Input: the archive's bytes.
#ifndef TOVRA_FUZZ_CHECKS_DIZ_SCAN_CHECK_H_
#define TOVRA_FUZZ_CHECKS_DIZ_SCAN_CHECK_H_

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "../check.h"
#include "archive/diz_scan.h"
#include "archive/member_scan.h"

namespace tovra::fuzz {

inline bool EqualsUpper(std::string_view a, std::string_view upper) {
  if (a.size() != upper.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != upper[i]) return false;
  }
  return true;
}

inline void ExpectDizEntry(const DizScan& s, const DizScanLimits& limits) {
  if (s.outcome != DizScan::Outcome::kFound) {
    Expect(s.text.empty(), "text without a DIZ found");
    return;
  }
  Expect(s.text.size() <= limits.max_diz_bytes, "a DIZ longer than the limit");
  const std::string& path = s.entry;
  Expect(!path.empty() && path[0] != '/' && path[0] != '\\', "a DIZ from the root");
  size_t last = path.find_last_of("/\\");
  std::string_view name =
      last == std::string::npos ? std::string_view(path) : std::string_view(path).substr(last + 1);
  Expect(EqualsUpper(name, "FILE_ID.DIZ") || EqualsUpper(name, "DESC.SDI"),
         "a DIZ of another name");
  std::string wrapped = "/" + path + "/";
  Expect(wrapped.find("/../") == std::string::npos && wrapped.find("\\..\\") == std::string::npos &&
             wrapped.find("/..\\") == std::string::npos &&
             wrapped.find("\\../") == std::string::npos,
         "a DIZ from outside the archive");
}

inline void CheckDizScan(const uint8_t* data, size_t size) {
  const std::string_view bytes = AsText(data, size);
  DizScanLimits limits;
  limits.max_entries = 64;
  limits.max_diz_bytes = 512;
  const DizScan s = ScanMemoryForDiz(bytes, limits);
  ExpectDizEntry(s, limits);

  int fd = memfd_create("archive", MFD_CLOEXEC);
  Expect(fd >= 0, "memfd_create failed");
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    Expect(n > 0, "writing the memfd failed");
    done += static_cast<size_t>(n);
  }
  const DizScan f = ScanFileForDiz(fd, limits);
  const MemberScan members = ScanMemoryForMembers(bytes, limits);
  const MemberScan from_fd = ScanFileForMembers(fd, limits);
  close(fd);
  Expect(members.members.size() <= limits.max_entries, "more files than entries allowed");
  Expect(members.outcome == MemberScan::Outcome::kRead || members.members.empty(),
         "files of an archive that was not read");
  ExpectEqual<int>(static_cast<int>(from_fd.outcome), static_cast<int>(members.outcome),
                   "the files' outcome read from a descriptor");
  Expect(from_fd.members == members.members, "the files read from a descriptor");
  ExpectEqual<int>(static_cast<int>(f.outcome), static_cast<int>(s.outcome),
                   "the outcome read from a descriptor");
  ExpectEqual<std::string>(f.text, s.text, "the DIZ read from a descriptor");
  ExpectEqual<std::string>(f.entry, s.entry, "the entry read from a descriptor");
}

}  // namespace tovra::fuzz

#endif  // TOVRA_FUZZ_CHECKS_DIZ_SCAN_CHECK_H_
