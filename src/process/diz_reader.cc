#include "process/diz_reader.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "process/child_process.h"
#include "process/member_list.h"

namespace tovra {
namespace {

// tovra-diz's exit codes.
constexpr int kFound = 0;
constexpr int kUnsupported = 3;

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

// The path of tovra-diz, found once.
const std::string& Helper() {
  static const std::string helper = HelperPath();
  return helper;
}

/// Thrown from the output's reading to end a reader that writes more than
/// a DIZ can be.
struct TooMuchOutput {};

}  // namespace

DizRead ReadArchiveDiz(int fd, const std::function<void()>& tick, const DizReadLimits& limits) {
  const std::string& helper = Helper();
  DizRead read;
  if (helper.empty()) {
    read.unsupported = true;  // any reader the sysop named may still do it
    read.troubles.push_back("tovra-diz is not installed");
    return read;
  }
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
  if (r.end == ChildResult::End::kExited && r.exit_code == kFound && !r.output_cut) {
    read.text = std::move(r.output);
  } else if (r.end == ChildResult::End::kExited && r.exit_code == kUnsupported) {
    read.unsupported = true;
  }
  return read;
}

std::optional<std::vector<MemberSum>> ReadArchiveMembers(int fd, const std::function<void()>& tick,
                                                         const DizReadLimits& limits) {
  const std::string& helper = Helper();
  if (helper.empty()) return std::nullopt;
  ChildOptions options;
  options.pass_fds = {fd};  // descriptor 3 in the child
  options.capture_output = true;
  options.output_cap = limits.scan.max_entries * kMemberListEntry;
  options.time_limit = limits.time_limit;
  options.kill_grace = std::chrono::milliseconds(0);
  options.tick = tick;
  ChildResult r = RunProgram({helper, "--members", std::to_string(limits.scan.max_entries),
                              std::to_string(limits.confinement.cpu_seconds),
                              std::to_string(limits.confinement.address_space_bytes)},
                             options);
  if (r.end != ChildResult::End::kExited || r.exit_code != kFound || r.output_cut) {
    return std::nullopt;
  }
  return DecodeMemberList(r.output);
}

DizRead RunDizReader(const std::string& reader, const std::string& name, const std::string& archive,
                     const std::function<void()>& tick, const DizReadLimits& limits) {
  DizRead read;
  const size_t cap = limits.scan.max_diz_bytes;
  for (const char* entry : {"FILE_ID.DIZ", "DESC.SDI"}) {
    ChildOptions options;
    options.capture_output = true;
    options.output_cap = cap;
    options.time_limit = limits.time_limit;
    options.kill_grace = std::chrono::milliseconds(0);
    options.tick = tick;
    size_t seen = 0;
    options.on_output = [&seen, cap](std::string_view piece) {
      if ((seen += piece.size()) > cap) throw TooMuchOutput{};
    };
    ConfinementLimits confinement = limits.confinement;
    confinement.process_limit = ProcessLimitNow();
    const std::vector<std::string> readable = {reader, archive};
    options.before_exec = [&confinement, &readable] {
      // The dynamic linker's settings of the door (a preloaded library, say)
      // are not handed on: the reader runs with the system's libraries.
      for (const char* name : {"LD_PRELOAD", "LD_LIBRARY_PATH", "LD_AUDIT"}) ::unsetenv(name);
      ConfineProgram(confinement, readable);
    };
    ChildResult r;
    try {
      r = RunProgram({reader, archive, entry}, options);
    } catch (const TooMuchOutput&) {
      continue;  // no DIZ is that long: its group is ended
    }
    if (r.end == ChildResult::End::kNotStarted) {
      read.troubles.push_back("the reader " + name + " could not be started");
      break;
    }
    if (r.end == ChildResult::End::kTimedOut) {
      read.troubles.push_back("the reader " + name + " timed out");
      break;
    }
    if (r.end == ChildResult::End::kExited && r.exit_code == 0 && !r.output_cut &&
        !r.output.empty()) {
      read.text = std::move(r.output);
      break;
    }
  }
  return read;
}

}  // namespace tovra
