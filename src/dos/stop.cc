#include "dos/stop.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

#include "dos/eintr.h"
#include "dos/non_blocking.h"
#include "textutil/printable.h"

namespace tovra {
namespace {

std::vector<std::function<void()>>& ExitActions() {
  static std::vector<std::function<void()>> actions;
  return actions;
}

int report_fd = 1;
bool screen_inside_line = false;
const char* error_line_program = nullptr;

std::function<std::string(std::string_view)>& SettingNamer() {
  static std::function<std::string(std::string_view)> namer;
  return namer;
}

// What a run-time error number means, in the sysop's words.
const char* Reason(int number) {
  switch (number) {
    case 2:
      return "file not found";
    case 3:
      return "path not found";
    case 4:
      return "too many open files";
    case 5:
      return "access denied";
    case 17:
      return "not the same device";
    case 100:
      return "short record read";
    case 101:
      return "write failed";
    case 150:
      return "read-only file system";
    case 162:
      return "device error";
    case 200:
      return "division by zero";
    case 203:
      return "out of memory";
    case 205:
      return "floating point overflow";
    case 207:
      return "invalid floating point operation";
  }
  return "run-time error";
}

// Whether standard error is one of the caller's line's descriptors: the
// same open file (a socket, a pipe), or the same terminal device.
std::function<bool(int)>& CallersLineTest() {
  static std::function<bool(int)> test;
  return test;
}

bool StandardErrorIsCallersLine() { return CallersLineTest() && CallersLineTest()(STDERR_FILENO); }

// Writes what the screen takes; never waits for it (a pipe that nobody
// reads would hold the end of the program for ever).
void WriteAll(int fd, std::string_view text) {
  while (fd >= 0 && !text.empty()) {
    ssize_t n = RetryOnEintr([&] { return WriteWithoutWaiting(fd, text.data(), text.size()); });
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

void RunTimeError(int number, FailedCall call, Site site) {
  throw Stop::RuntimeError(number, site, std::move(call));
}

std::string ErrorLine(const char* program, const Stop& stop, std::string_view setting) {
  std::string line = std::string(program) + ": error " + std::to_string(stop.error_number()) +
                     " (" + Reason(stop.error_number()) + ")";
  const FailedCall& call = stop.call();
  if (call.operation.empty()) return line;
  line += " " + Printable(call.operation) + " " +
          (call.dos_path.empty() ? "\"\"" : Printable(call.dos_path));
  if (!setting.empty()) line.append(" (").append(setting).append(")");
  return line + ": " + (call.host_path.empty() ? "(no host path)" : Printable(call.host_path));
}

void SetErrorLineProgram(const char* program) { error_line_program = program; }

void SetSettingNamer(std::function<std::string(std::string_view)> namer) {
  SettingNamer() = std::move(namer);
}

void SetCallersLineTest(std::function<bool(int fd)> is_callers_line) {
  CallersLineTest() = std::move(is_callers_line);
}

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
  // The sysop's line, on standard error: which file and setting failed.
  // Never on the caller's line, and never in the sysop log.
  if (stop.kind() == Stop::Kind::kRuntimeError && error_line_program != nullptr &&
      !StandardErrorIsCallersLine()) {
    std::string setting;
    if (SettingNamer() && !stop.call().operation.empty()) {
      setting = SettingNamer()(stop.call().dos_path);
    }
    WriteAll(STDERR_FILENO, ErrorLine(error_line_program, stop, setting) + "\r\n");
  }
  return stop.exit_code();
}

}  // namespace tovra
