// The command line of tovra-inspect:
//   tovra-inspect [--json] [--record N] [--waiting] [--uploader NAME] users|uploads PATH
//   tovra-inspect [--json] [--no-tester] check
//   tovra-inspect sample DIR
//   tovra-inspect --help|--version
#ifndef TOVRA_INSPECT_INSPECT_OPTIONS_H_
#define TOVRA_INSPECT_INSPECT_OPTIONS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovra {

/// The exit code of a command line that cannot be used (EX_USAGE).
inline constexpr int kUsageExitCode = 64;

/// The usage, one line.
inline constexpr char kInspectUsage[] =
    "usage: tovra-inspect [--json] [--record N] [--waiting] [--uploader NAME] users|uploads PATH,"
    " tovra-inspect [--json] [--no-tester] check, tovra-inspect sample DIR,"
    " tovra-inspect --help|--version";

/// What --version prints, without its line end.
extern const char kInspectVersion[];

enum class InspectKind {
  kUsers,    // the records of a user list
  kUploads,  // the records of an upload directory data file
  kCheck,    // the check of the node directory's file area
  kSample,   // a sample BBS laid out to try the door on
};

struct InspectOptions {
  bool help = false;     // --help, -h: the usage line, nothing else
  bool version = false;  // --version: the version line, nothing else
  bool json = false;
  std::optional<int64_t> record;        // --record N
  bool waiting = false;                 // --waiting (uploads only)
  std::optional<std::string> uploader;  // --uploader NAME (uploads only)
  bool no_tester = false;               // --no-tester (check only): UL_TEST is not tried
  InspectKind kind = InspectKind::kUsers;
  // A DOS path, or a host path off the mapped drives; empty for check; the
  // host directory for sample.
  std::string path;
};

/// Reads the arguments after the program name, with getopt_long. Options
/// may come before or after the operands, `--record=N` and
/// `--uploader=NAME` are accepted too, a long option may be cut short where
/// that leaves it unambiguous, and `--` ends the options. A command line
/// that cannot be used stops with a one-line message and exit code 64.
InspectOptions ParseInspectOptions(const std::vector<std::string>& args);

}  // namespace tovra

#endif  // TOVRA_INSPECT_INSPECT_OPTIONS_H_
