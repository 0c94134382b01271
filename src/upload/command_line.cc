/*
 * Sorts the door's arguments into a text to print, an index run, an admission or a plain door run,
 * from the list alone and with no state kept. AsksForIndex defers to CommandLineAnswer, so help or
 * version wins over --index. AdmitRequested looks at the first argument without asking the others,
 * so where two of them match, the order in which they are called decides.
 */
#include "upload/command_line.h"

#ifndef TOVRA_VERSION
// Has to be a string literal, since CommandLineAnswer joins it to its neighbours at compile time.
#define TOVRA_VERSION "(unknown version)"
#endif

namespace tovra {
namespace {

constexpr char kUsage[] =
    "usage: tovra  (run in the node directory that holds HS.LOG and tovra.cfg)\n"
    "       tovra --index  (in the node directory: index the upload area's files\n"
    "                      for DUPE_CONTENT; files already indexed are not read again)\n"
    "       tovra --admit NAME  (the sysop, in the node directory)\n"
    "TOVRA is a door for a TAG BBS: it moves the files a caller uploaded with\n"
    "HS/Link into the BBS upload directory, records them in the upload\n"
    "directory data file, writes the sysop log, credits the caller and asks\n"
    "him for the descriptions. Arguments are ignored (BBSes pass their own),\n"
    "but for --help, -h, --version, --index, and --admit as the first.\n"
    "\n"
    "--admit NAME tests NAME, a file that a run on this node held in BAD_UL_DIR\n"
    "(the upload tester did not pass it), again with UL_TEST and, when it\n"
    "passes, puts it in place for its uploader as the run would have.\n"
    "\n"
    "Environment:\n"
    "  TOVRA_DRIVE_<L>  the host directory that serves drive L: (TOVRA_DRIVE_C=/srv/bbs/c)\n"
    "  TOVRA_LINE       the caller's line: a device path, stdio, fd:N, telnet:N,\n"
    "                   door32:PATH; unset, the serial port /dev/ttyS<COMPORT-1>\n"
    "  OUTBUFF          ON: send without waiting for room and without flow control\n"
    "\n"
    "A sample node to try it on: tovra-inspect sample DIR.\n"
    "Manual: man tovra, man tovra-inspect.\n";

}  // namespace

std::optional<AdmitRequest> AdmitRequested(const std::vector<std::string>& args) {
  // The empty test comes first because front() on an empty vector is undefined.
  if (args.empty() || args.front() != "--admit") return std::nullopt;
  // A misuse is returned as an unusable request, not as nullopt, which would mean a door's run.
  if (args.size() != 2 || args[1].empty()) return AdmitRequest{"", false};
  return AdmitRequest{args[1], true};
}

std::optional<std::string> CommandLineAnswer(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    // Whole arguments are compared, in order: "x", "-h", "--version" gives the usage, and
    // "--helpme" matches nothing.
    if (arg == "--help" || arg == "-h") return std::string(kUsage);
    if (arg == "--version") return std::string("tovra " TOVRA_VERSION "\n");
  }
  return std::nullopt;
}

bool AsksForIndex(const std::vector<std::string>& args) {
  if (CommandLineAnswer(args)) return false;
  for (const std::string& arg : args) {
    if (arg == "--index") return true;
  }
  return false;
}

}  // namespace tovra
