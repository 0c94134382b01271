// The Dos of the program: MS-DOS file services on Linux.
#ifndef TOVRA_DOS_POSIX_DOS_H_
#define TOVRA_DOS_POSIX_DOS_H_

#include <map>
#include <memory>
#include <string>

#include "dos/dos.h"

namespace tovra {

struct PosixDosOptions {
  /// Host directory that relative DOS paths start from.
  std::string current_directory;
  /// Drive letter (upper case) to host directory, from TOVRA_DRIVE_<L>.
  std::map<char, std::string> drives;
  /// Keep what the folded look-ups know of each directory while its change
  /// time allows (dos/directory_views.h); false: list directories every
  /// time.
  bool keep_directory_views = true;
};

/// The options of this process: its current directory and the
/// TOVRA_DRIVE_A to TOVRA_DRIVE_Z variables of its environment.
PosixDosOptions PosixDosOptionsFromEnvironment();

std::unique_ptr<Dos> MakePosixDos(PosixDosOptions options);

/// Opens /dev/null on standard input, output and error where the program
/// found them closed, so that no file opened later takes their place.
void OpenClosedStandardDescriptors();

}  // namespace tovra

#endif  // TOVRA_DOS_POSIX_DOS_H_
