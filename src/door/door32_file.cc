#include "door/door32_file.h"
#include "dos/eintr.h"
#include "dos/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <vector>

namespace tovra {
namespace {

constexpr size_t kMaxDropFile = 64 * 1024;
constexpr char kCtrlZ = 26;

Door32Reading Failure(std::string reason) {
  Door32Reading r;
  r.error = std::move(reason);
  return r;
}

// The lines of the text, up to `wanted` of them.
std::vector<std::string_view> Lines(std::string_view text, size_t wanted) {
  size_t end = text.find(kCtrlZ);
  if (end != std::string_view::npos) text = text.substr(0, end);
  std::vector<std::string_view> lines;
  // A line end at the very end adds no empty line: "2\r\n" is one line, but "\r\n5" is an empty
  // line and "5".
  while (!text.empty() && lines.size() < wanted) {
    size_t eol = text.find_first_of("\r\n");
    if (eol == std::string_view::npos) {
      lines.push_back(text);
      break;
    }
    lines.push_back(text.substr(0, eol));
    size_t next = eol + 1;
    // CR LF is one line end; taken as two, it would put an empty line between type and handle.
    if (text[eol] == '\r' && next < text.size() && text[next] == '\n') ++next;
    text = text.substr(next);
  }
  return lines;
}

// A decimal number with an optional sign, blanks around it allowed.
bool ToNumber(std::string_view text, long long& value) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return false;
  size_t last = text.find_last_not_of(" \t");
  text = text.substr(first, last - first + 1);
  // from_chars accepts a minus but no plus. The plus of "+-5" is left in place so that it is
  // refused.
  if (text.size() > 1 && text[0] == '+' && text[1] != '-') text.remove_prefix(1);
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used up, which refuses "2 x"; a number too large for long long fails
  // through ec.
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

Door32Reading ParseDoor32Text(std::string_view text) {
  std::vector<std::string_view> lines = Lines(text, 2);
  if (lines.size() < 2) return Failure("the drop file has fewer than 2 lines");
  long long type = 0;
  if (!ToNumber(lines[0], type)) {
    return Failure("line 1 of the drop file, the comm type, is not a number");
  }
  long long handle = 0;
  if (!ToNumber(lines[1], handle)) {
    return Failure("line 2 of the drop file, the handle, is not a number");
  }
  Door32Reading r;
  switch (type) {
    case 0:
      r.line.comm_type = Door32CommType::kLocal;
      break;
    case 1:
      r.line.comm_type = Door32CommType::kSerial;
      break;
    case 2:
      r.line.comm_type = Door32CommType::kTelnet;
      break;
    default:
      return Failure("comm type " + std::to_string(type) + " of the drop file is unknown");
  }
  if (r.line.comm_type != Door32CommType::kLocal && (handle < 0 || handle > INT_MAX)) {
    return Failure("handle " + std::to_string(handle) + " of the drop file is not a descriptor");
  }
  r.line.handle = handle;
  r.ok = true;
  return r;
}

Door32Reading ReadDoor32File(const std::string& path) {
  // Without waiting: a FIFO with no writer reads as empty.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.valid()) return Failure(std::strerror(errno));
  std::string text;
  char buf[4096];
  while (text.size() < kMaxDropFile) {
    ssize_t n = RetryOnEintr(
        [&] { return ::read(fd.get(), buf, std::min(sizeof buf, kMaxDropFile - text.size())); });
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n < 0) return Failure(std::strerror(errno));
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  fd.Reset();
  return ParseDoor32Text(text);
}

}  // namespace tovra
