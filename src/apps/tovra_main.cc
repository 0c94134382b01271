// TOVRA: the door that puts a caller's HS/Link uploads in place on a TAG BBS.
// It runs in the directory that holds HS.LOG and tovra.cfg; of its
// arguments, only --help, -h, --version and --index (the sysop's command
// that indexes the upload area) mean anything.
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "dos/console_break.h"
#include "dos/posix_dos.h"
#include "upload/command_line.h"
#include "upload/driver.h"
#include "upload/index_command.h"

int main(int argc, char** argv) {
  // Answered before anything is opened: a sysop trying the door in a node
  // directory changes nothing there.
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (std::optional<std::string> answer = tovra::CommandLineAnswer(args)) {
    const char* p = answer->data();
    size_t left = answer->size();
    while (left > 0) {
      ssize_t n = write(STDOUT_FILENO, p, left);
      if (n <= 0) return 1;
      p += n;
      left -= static_cast<size_t>(n);
    }
    return 0;
  }
  tovra::OpenClosedStandardDescriptors();
  tovra::SetErrorLineProgram("tovra");
  tovra::InstallBreakHandlers();
  auto dos = tovra::MakePosixDos(tovra::PosixDosOptionsFromEnvironment());
  if (tovra::AsksForIndex(args)) return tovra::RunIndexCommand(*dos, isatty(STDOUT_FILENO) == 1);
  return tovra::RunDoor(*dos, tovra::KitEnvironmentFromProcess());
}
