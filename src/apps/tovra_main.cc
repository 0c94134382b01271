// TOVRA: the door that puts a caller's HS/Link uploads in place on a TAG BBS.
// It runs in the directory that holds HS.LOG and tovra.cfg; of its
// arguments, only --help, -h, --version, --index (the sysop's command that
// indexes the upload area) and --admit NAME (the sysop's, as the first)
// mean anything.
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
  std::optional<tovra::AdmitRequest> admit = tovra::AdmitRequested(args);
  if (admit && !admit->usable) {
    std::string usage = std::string(tovra::kAdmitUsage) + "\n";
    return write(STDERR_FILENO, usage.data(), usage.size()) < 0 ? 1 : tovra::kExitUsage;
  }
  tovra::InstallBreakHandlers();
  auto dos = tovra::MakePosixDos(tovra::PosixDosOptionsFromEnvironment());
  if (admit) {
    // The sysop's: no caller, no line; the local screen is standard output.
    tovra::KitEnvironment env;
    env.use_local_keyboard = false;
    return tovra::RunAdmission(*dos, std::move(env), admit->name);
  }
  if (tovra::AsksForIndex(args)) return tovra::RunIndexCommand(*dos, isatty(STDOUT_FILENO) == 1);
  return tovra::RunDoor(*dos, tovra::KitEnvironmentFromProcess());
}
