// tovra-diz: the confined reader of an uploaded archive's FILE_ID.DIZ. The
// door runs it in a child process of its own, the archive open on
// descriptor 3, and reads the DIZ's bytes from its standard output; only
// this program loads libarchive, so the door itself never does.
//
//   tovra-diz MAX_ENTRIES MAX_DIZ_BYTES CPU_SECONDS ADDRESS_SPACE_BYTES
//
// Exit status: 0 with the DIZ on standard output, 1 when there is none
// (damaged, over a limit), 2 for a bad command line, 3 when the bytes are
// of no format read here, or the DIZ of a method left out (the sysop's own
// reader may then have a go).
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "archive/diz_scan.h"
#include "process/confinement.h"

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

}  // namespace

int main(int argc, char** argv) {
  unsigned long long entries, bytes, cpu, space;
  if (argc != 5 || !Number(argv[1], &entries) || !Number(argv[2], &bytes) ||
      !Number(argv[3], &cpu) || !Number(argv[4], &space)) {
    return 2;
  }
  // The time zone, which libarchive's dates need, is read while files can
  // still be opened: once, not once an entry.
  ::tzset();
  tovra::ConfinementLimits limits;
  limits.cpu_seconds = static_cast<int>(cpu);
  limits.address_space_bytes = static_cast<size_t>(space);
  tovra::ConfineToOpenDescriptors(limits);
  tovra::DizScanLimits scan_limits;
  scan_limits.max_entries = static_cast<size_t>(entries);
  scan_limits.max_diz_bytes = static_cast<size_t>(bytes);
  tovra::DizScan scan = tovra::ScanFileForDiz(kArchiveFd, scan_limits);
  if (scan.outcome == tovra::DizScan::Outcome::kUnsupported) _exit(3);
  bool found =
      scan.outcome == tovra::DizScan::Outcome::kFound && WriteAll(STDOUT_FILENO, scan.text);
  // Nothing is left to flush: the end comes at once, without the handlers
  // that a confined process could not run (a leak check's threads, say).
  _exit(found ? 0 : 1);
}
