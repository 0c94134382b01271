// The door's command line. BBSes pass doors arguments of their own, which
// the door ignores; only --help, -h and --version are its own, answered
// before any file is opened, and --index, the sysop's command that makes
// the index by content (upload/index_command.h).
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

}  // namespace tovra

#endif  // TOVRA_UPLOAD_COMMAND_LINE_H_
