// The door's command line. BBSes pass doors arguments of their own, which
// the door ignores; only --help, -h and --version are its own, answered
// before any file is opened; --index, the sysop's command that makes the
// index by content (upload/index_command.h); and --admit NAME, the
// sysop's, as the first argument.
#ifndef TOVRA_UPLOAD_COMMAND_LINE_H_
#define TOVRA_UPLOAD_COMMAND_LINE_H_

#include <optional>
#include <string>
#include <vector>

namespace tovra {

/// What the door prints for its first --help, -h or --version argument
/// (lines ended with LF), or nothing when it has none and runs.
std::optional<std::string> CommandLineAnswer(const std::vector<std::string>& args);

/// Whether the arguments ask for --index, and not for an answer.
bool AsksForIndex(const std::vector<std::string>& args);

/// The exit code of a command line that cannot be used (sysexits' EX_USAGE).
inline constexpr int kExitUsage = 64;

/// What `tovra --admit NAME` asks: the held file NAME, or a command line
/// that cannot be used (--admit without exactly one name after it).
struct AdmitRequest {
  std::string name;
  bool usable = true;
};

/// The admission that `args` ask for, when the first of them is --admit;
/// nothing otherwise (a door's run).
std::optional<AdmitRequest> AdmitRequested(const std::vector<std::string>& args);

/// The line that says how --admit is used.
inline constexpr char kAdmitUsage[] = "usage: tovra --admit NAME  (in the node directory)";

}  // namespace tovra

#endif  // TOVRA_UPLOAD_COMMAND_LINE_H_
