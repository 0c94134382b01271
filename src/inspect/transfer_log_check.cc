#include "inspect/transfer_log_check.h"

#include <string>

#include "dos/text_file.h"

namespace tovra {
namespace {

// What of a line is shown: as much as the door reads of it; and how much
// of a line is looked at for an LF.
constexpr size_t kShownWidth = 81;
constexpr size_t kLookedAt = 64 * 1024;

}  // namespace

std::optional<FileProblem> CheckTransferLogLineEnds(Dos& dos) {
  TextReader file(dos, "HS.LOG");
  size_t lines = 0;
  std::optional<std::string> joined;
  while (!file.Eof()) {
    std::string line = file.ReadLine(kLookedAt);
    ++lines;
    if (!joined && line.find('\n') != std::string::npos) joined = line.substr(0, kShownWidth);
  }
  file.Close();
  if (!joined) return std::nullopt;
  return FileProblem{
      lines == 1 ? FileProblem::Kind::kLfLineEnds : FileProblem::Kind::kMixedLineEnds, "", "HS.LOG",
      0, *joined};
}

}  // namespace tovra
