// tovra-diz: the confined reader of an uploaded archive. The door runs it
// in a child process of its own, the archive open on descriptor 3, and
// reads its answer from its standard output; only this program loads
// libarchive, so the door itself never does. Two requests:
//
//   tovra-diz MAX_ENTRIES MAX_DIZ_BYTES CPU_SECONDS ADDRESS_SPACE_BYTES
//     the archive's FILE_ID.DIZ (archive/diz_scan.h), its bytes as they are;
//   tovra-diz --members MAX_ENTRIES CPU_SECONDS ADDRESS_SPACE_BYTES
//     the archive's files, each its size and CRC-32 worked out from its
//     bytes (archive/member_scan.h), 12 bytes a file (process/member_list.h).
//
// Exit status: 0 with the answer on standard output, 1 when there is none
// (no DIZ, damaged, encrypted, over a limit), 2 for a bad command line, 3
// when the bytes are of no format read here, or of a method left out (the
// sysop's own reader of DIZs may then have a go).
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "archive/diz_scan.h"
#include "archive/member_scan.h"
#include "process/confinement.h"
#include "process/member_list.h"

namespace {

constexpr int kArchiveFd = 3;

bool Number(const char* text, unsigned long long* out) {
  char* end = nullptr;
  *out = strtoull(text, &end, 10);
  return end != text && *end == '\0';
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void Confine(unsigned long long cpu, unsigned long long space) {
  // The time zone, which libarchive's dates need, is read while files can
  // still be opened: once, not once an entry.
  ::tzset();
  tovra::ConfinementLimits limits;
  limits.cpu_seconds = static_cast<int>(cpu);
  limits.address_space_bytes = static_cast<size_t>(space);
  tovra::ConfineToOpenDescriptors(limits);
}

// Nothing is left to flush: the end comes at once, without the handlers
// that a confined process could not run (a leak check's threads, say).
[[noreturn]] void End(bool found, bool unsupported) { _exit(unsupported ? 3 : found ? 0 : 1); }

}  // namespace

int main(int argc, char** argv) {
  unsigned long long entries, bytes, cpu, space;
  if (argc == 5 && strcmp(argv[1], "--members") == 0) {
    if (!Number(argv[2], &entries) || !Number(argv[3], &cpu) || !Number(argv[4], &space)) return 2;
    Confine(cpu, space);
    tovra::DizScanLimits scan_limits;
    scan_limits.max_entries = static_cast<size_t>(entries);
    tovra::MemberScan scan = tovra::ScanFileForMembers(kArchiveFd, scan_limits);
    const bool read = scan.outcome == tovra::MemberScan::Outcome::kRead &&
                      WriteAll(STDOUT_FILENO, tovra::EncodeMemberList(scan.members));
    End(read, scan.outcome == tovra::MemberScan::Outcome::kUnsupported);
  }
  if (argc != 5 || !Number(argv[1], &entries) || !Number(argv[2], &bytes) ||
      !Number(argv[3], &cpu) || !Number(argv[4], &space)) {
    return 2;
  }
  Confine(cpu, space);
  tovra::DizScanLimits scan_limits;
  scan_limits.max_entries = static_cast<size_t>(entries);
  scan_limits.max_diz_bytes = static_cast<size_t>(bytes);
  tovra::DizScan scan = tovra::ScanFileForDiz(kArchiveFd, scan_limits);
  const bool found =
      scan.outcome == tovra::DizScan::Outcome::kFound && WriteAll(STDOUT_FILENO, scan.text);
  End(found, scan.outcome == tovra::DizScan::Outcome::kUnsupported);
}
