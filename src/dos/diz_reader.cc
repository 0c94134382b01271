#include "dos/diz_reader.h"

#include <limits.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "dos/child_process.h"

namespace tovra {
namespace {

constexpr int kFound = 0;

// The DIZ reader's program: beside the door's own binary (a build tree), or
// in its libexec directory (an installation).
std::string HelperPath() {
  char self[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return {};
  std::string dir(self, static_cast<size_t>(n));
  dir.erase(dir.rfind('/'));
  for (const char* rel : {"/tovra-diz", "/../libexec/tovra/tovra-diz"}) {
    std::string path = dir + rel;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

}  // namespace

std::optional<std::string> ReadArchiveDiz(int fd, const std::function<void()>& tick,
                                          const DizReadLimits& limits) {
  static const std::string helper = HelperPath();
  if (helper.empty()) return std::nullopt;  // no reader installed: nothing imported
  ChildOptions options;
  options.pass_fds = {fd};  // descriptor 3 in the child
  options.capture_output = true;
  options.output_cap = limits.scan.max_diz_bytes;
  options.time_limit = limits.time_limit;
  options.kill_grace = std::chrono::milliseconds(0);
  options.tick = tick;
  ChildResult r = RunProgram(
      {helper, std::to_string(limits.scan.max_entries), std::to_string(limits.scan.max_diz_bytes),
       std::to_string(limits.confinement.cpu_seconds),
       std::to_string(limits.confinement.address_space_bytes)},
      options);
  if (r.end != ChildResult::End::kExited || r.exit_code != kFound || r.output_cut) {
    return std::nullopt;
  }
  return r.output;
}

}  // namespace tovra
