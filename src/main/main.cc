// TOVRA: the door that puts a caller's HS/Link uploads in place on a TAG BBS.
// It takes no arguments; it runs in the directory that holds HS.LOG and
// tovra.cfg.
#include "dos/console_break.h"
#include "dos/posix_dos.h"
#include "main/driver.h"

int main() {
  tovra::OpenClosedStandardDescriptors();
  tovra::InstallBreakHandlers();
  auto dos = tovra::MakePosixDos(tovra::PosixDosOptionsFromEnvironment());
  return tovra::RunProgram(*dos, tovra::KitEnvironmentFromProcess());
}
