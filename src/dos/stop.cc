#include "dos/stop.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

#include "dos/non_blocking.h"

namespace tovra {
namespace {

std::vector<std::function<void()>>& ExitActions() {
  static std::vector<std::function<void()>> actions;
  return actions;
}

int report_fd = 1;
bool screen_inside_line = false;

// Writes what the screen takes; never waits for it (a pipe that nobody
// reads would hold the end of the program for ever).
void WriteAll(int fd, std::string_view text) {
  while (fd >= 0 && !text.empty()) {
    ssize_t n = WriteWithoutWaiting(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the screen is gone: nothing more can be said
    text.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

// FNV-1a over the base name, folded to 16 bits.
uint16_t SiteSegment(const char* file) {
  std::string_view name(file);
  size_t slash = name.find_last_of('/');
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  uint32_t h = 2166136261u;
  for (unsigned char c : name) {
    h ^= c;
    h *= 16777619u;
  }
  return static_cast<uint16_t>((h >> 16) ^ (h & 0xFFFF));
}

std::string Stop::ScreenLine() const {
  switch (kind_) {
    case Kind::kExit:
      return {};
    case Kind::kMessage:
      return message_;
    case Kind::kRuntimeError: {
      char buf[64];
      std::snprintf(buf, sizeof buf, "Runtime error %03d at %04X:%04X.", code_ % 1000,
                    site_.segment(), site_.offset());
      return buf;
    }
  }
  return {};
}

const char* Stop::what() const noexcept {
  // Out of memory for the text, the stop still says what it is.
  try {
    if (what_.empty()) {
      what_ = ScreenLine();
      if (what_.empty()) what_ = "exit code " + std::to_string(code_);
    }
  } catch (...) {
    return "stop";
  }
  return what_.c_str();
}

void RunTimeError(int number, Site site) { throw Stop::RuntimeError(number, site); }

void ExitProgram(int code) { throw Stop::Exit(code); }

void RegisterExitAction(std::function<void()> action) {
  ExitActions().push_back(std::move(action));
}

void RunExitActions() {
  auto& actions = ExitActions();
  while (!actions.empty()) {
    auto action = std::move(actions.back());
    actions.pop_back();
    action();
  }
}

void ClearExitActions() { ExitActions().clear(); }

void SetScreenInsideLine(bool inside) { screen_inside_line = inside; }

void SetReportDescriptor(int fd) {
  report_fd = fd;
  screen_inside_line = false;
}
int ReportDescriptor() { return report_fd; }

int FinishStop(const Stop& stop) {
  RunExitActions();
  std::string line = stop.ScreenLine();
  if (!line.empty()) WriteAll(report_fd, (screen_inside_line ? "\r\n" : "") + line + "\r\n");
  screen_inside_line = false;
  return stop.exit_code();
}

}  // namespace tovra
