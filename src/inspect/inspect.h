// tovra-inspect: the sysop's read-only view of the BBS user list and upload
// directory data file, and the check of a node's file area. It resolves
// paths as the door resolves a DOS path, opens files for reading only and
// never writes to them.
#ifndef TOVRA_INSPECT_INSPECT_H_
#define TOVRA_INSPECT_INSPECT_H_

#include <string>
#include <vector>

#include "dos/dos.h"

namespace tovra {

/// What a run has to show, for the caller to write out.
struct InspectOutput {
  std::string out;    // standard output: the table or the JSON object
  std::string err;    // standard error: notes, such as a partial record
  int exit_code = 0;  // 1 for a check that found something
};

/// Runs tovra-inspect on `args` (the arguments after the program name).
/// `utf8` says that standard output is a UTF-8 terminal. A command line
/// that cannot be used stops with exit code 64, a record that the file does
/// not hold with 1, a failed file operation with its run-time error; a
/// check that finds something ends with exit code 1.
InspectOutput RunInspect(Dos& dos, const std::vector<std::string>& args, bool utf8);

}  // namespace tovra

#endif  // TOVRA_INSPECT_INSPECT_H_
