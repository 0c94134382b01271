/*
 * Gathers pieces into one held line; each LF, or Finish for an unended line, has Show pass it on
 * and reset the state.
 */
#include "textutil/output_lines.h"

#include <algorithm>
#include <cstring>

namespace tovra {
namespace {

bool HoldsText(std::string_view line) {
  return std::any_of(line.begin(), line.end(), [](char c) { return c != ' ' && c != '\t'; });
}

}  // namespace

void OutputLines::Add(std::string_view piece) {
  while (!piece.empty()) {
    const void* lf = std::memchr(piece.data(), '\n', piece.size());
    size_t end =
        lf ? static_cast<size_t>(static_cast<const char*>(lf) - piece.data()) : piece.size();
    if (held_.size() < kMaxLine)
      held_.append(piece.substr(0, std::min(end, kMaxLine - held_.size())));
    any_ = any_ || end > 0;
    if (!lf) return;
    Show();
    piece.remove_prefix(end + 1);
  }
}

void OutputLines::Finish() {
  // After a closing LF any_ is false, so "OK\n" gives no extra empty line.
  if (any_) Show();
}

void OutputLines::Show() {
  std::string_view line(held_);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (HoldsText(line)) last_.assign(line);
  show_(line);
  // Cleared only after show_, because `line` is a view into held_.
  held_.clear();
  any_ = false;
}

}  // namespace tovra
