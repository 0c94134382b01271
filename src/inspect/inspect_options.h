// The command line of tovra-inspect:
//   tovra-inspect [--json] [--record N] [--waiting] [--uploader NAME] users|uploads PATH
#ifndef TOVRA_INSPECT_INSPECT_OPTIONS_H_
#define TOVRA_INSPECT_INSPECT_OPTIONS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovra {

/// The exit code of a command line that cannot be used (EX_USAGE).
inline constexpr int kUsageExitCode = 64;

inline constexpr char kInspectUsage[] =
    "usage: tovra-inspect [--json] [--record N] [--waiting] [--uploader NAME] users|uploads PATH";

enum class InspectKind { kUsers, kUploads };

struct InspectOptions {
  bool help = false;  // --help: the usage line, nothing else
  bool json = false;
  std::optional<int64_t> record;        // --record N
  bool waiting = false;                 // --waiting (uploads only)
  std::optional<std::string> uploader;  // --uploader NAME (uploads only)
  InspectKind kind = InspectKind::kUsers;
  std::string path;  // a DOS path, or a host path off the mapped drives
};

/// Reads the arguments after the program name. Options may come before or
/// after the two operands, `--record=N` and `--uploader=NAME` are accepted
/// too, and `--` ends the options. A command line that cannot be used stops
/// with a one-line message and exit code 64.
InspectOptions ParseInspectOptions(const std::vector<std::string>& args);

}  // namespace tovra

#endif  // TOVRA_INSPECT_INSPECT_OPTIONS_H_
