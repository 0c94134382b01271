// tovra-inspect: shows the records of a BBS user list or upload directory
// data file, or checks a node's file area, for the sysop; reads files only.
//   tovra-inspect [--json] [--record N] [--waiting] [--uploader NAME] users|uploads PATH
//   tovra-inspect [--json] check
#include <csignal>
#include <string>
#include <vector>

#include "dos/console_break.h"
#include "dos/posix_dos.h"
#include "dos/stop.h"
#include "dos/utf8_terminal.h"
#include "inspect/inspect.h"

int main(int argc, char** argv) {
  tovra::OpenClosedStandardDescriptors();
  // Every message and the run-time error report go to standard error, so
  // that standard output carries only the listing.
  tovra::SetReportDescriptor(2);
  tovra::SetErrorLineProgram("tovra-inspect");
  // Ctrl-C, SIGTERM and SIGHUP end it at its next file operation, or while
  // it tries the upload tester, with the tester's process group first:
  // exit code 255. A reader gone from a pipe still ends it as before.
  tovra::InstallBreakHandlers();
  std::signal(SIGPIPE, SIG_DFL);
  try {
    auto dos = tovra::MakePosixDos(tovra::PosixDosOptionsFromEnvironment());
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    tovra::InspectOutput output = tovra::RunInspect(*dos, args, tovra::IsUtf8Terminal(1));
    if (!output.err.empty()) {
      dos->Write(dos->StandardHandle(2), output.err.data(), output.err.size());
    }
    dos->Write(dos->StandardHandle(1), output.out.data(), output.out.size());
    return output.exit_code;
  } catch (const tovra::Stop& stop) {
    return tovra::FinishStop(stop);
  }
}
