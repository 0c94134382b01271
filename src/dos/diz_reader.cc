#include "dos/diz_reader.h"

#include <time.h>
#include <unistd.h>

#include "dos/child_process.h"

namespace tovra {
namespace {

constexpr int kFound = 0;
constexpr int kNoDiz = 1;
// The archive's descriptor in the child (the first one handed on).
constexpr int kArchiveFd = 3;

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

std::optional<std::string> ReadArchiveDiz(int fd, const std::function<void()>& tick,
                                          const DizReadLimits& limits) {
  ChildOptions options;
  options.pass_fds = {fd};
  options.capture_output = true;
  options.output_cap = limits.scan.max_diz_bytes;
  options.time_limit = limits.time_limit;
  options.kill_grace = std::chrono::milliseconds(0);
  options.tick = tick;

  ChildResult r = RunInChild(
      [&] {
        // The time zone, which libarchive's dates need, is read while
        // files can still be opened: once, not once an entry.
        ::tzset();
        ConfineToOpenDescriptors(limits.confinement);
        DizScan scan = ScanFileForDiz(kArchiveFd, limits.scan);
        if (scan.outcome != DizScan::Outcome::kFound) return kNoDiz;
        return WriteAll(STDOUT_FILENO, scan.text) ? kFound : kNoDiz;
      },
      options);
  if (r.end != ChildResult::End::kExited || r.exit_code != kFound || r.output_cut) {
    return std::nullopt;
  }
  return r.output;
}

}  // namespace tovra
