#include "inspect/sysop_log_end.h"

#include "dos/text_file.h"

namespace tovra {

std::vector<SysopLogProblem> CheckSysopLogEnd(Dos& dos, std::string_view dos_path) {
  FileHandle f = dos.Open(dos_path, OpenMode::kRead);
  // Shorter than it was a moment ago: what is there counts.
  TextTail tail = ReadTextTail(dos, f);
  dos.Close(f);

  std::vector<SysopLogProblem> problems;
  if (!tail.bytes.empty() && !tail.bytes.ends_with("\r\n")) {
    problems.push_back({SysopLogProblem::Kind::kNoLineEnd, tail.size, 0});
  }
  if (int64_t z = tail.CtrlZ(); z >= 0) {
    problems.push_back({SysopLogProblem::Kind::kCtrlZ, tail.size, z});
  }
  return problems;
}

}  // namespace tovra
