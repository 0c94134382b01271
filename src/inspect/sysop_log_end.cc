#include "inspect/sysop_log_end.h"

#include <algorithm>
#include <string>

namespace tovra {
namespace {

// The door looks for a Ctrl-Z within this many bytes at the end of the log.
constexpr int64_t kCtrlZWindow = 128;
constexpr char kCtrlZ = 26;

}  // namespace

std::vector<SysopLogProblem> CheckSysopLogEnd(Dos& dos, std::string_view dos_path) {
  FileHandle f = dos.Open(dos_path, OpenMode::kRead);
  int64_t length = dos.Size(f);
  int64_t start = std::max<int64_t>(0, length - kCtrlZWindow);
  std::string tail(static_cast<size_t>(length - start), '\0');
  dos.Seek(f, start);
  size_t got = 0;
  while (got < tail.size()) {
    size_t n = dos.Read(f, tail.data() + got, tail.size() - got);
    if (n == 0) break;  // shorter than it was a moment ago: what is there counts
    got += n;
  }
  tail.resize(got);
  dos.Close(f);

  std::vector<SysopLogProblem> problems;
  if (!tail.empty() && !tail.ends_with("\r\n")) {
    problems.push_back({SysopLogProblem::Kind::kNoLineEnd, length, 0});
  }
  size_t z = tail.find(kCtrlZ);
  if (z != std::string::npos) {
    problems.push_back({SysopLogProblem::Kind::kCtrlZ, length, start + static_cast<int64_t>(z)});
  }
  return problems;
}

}  // namespace tovra
