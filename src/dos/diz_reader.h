// Reading the FILE_ID.DIZ out of a received archive without trusting it:
// libarchive runs in a confined child process that hands back only the
// text, through a pipe. Whatever goes wrong there means no text, never a
// stop of the program.
#ifndef TOVRA_DOS_DIZ_READER_H_
#define TOVRA_DOS_DIZ_READER_H_

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "dos/confinement.h"
#include "dos/diz_scan.h"

namespace tovra {

struct DizReadLimits {
  /// Wall-clock time, after which the child is killed.
  std::chrono::milliseconds time_limit{10'000};
  /// CPU seconds and address space of the child.
  ConfinementLimits confinement;
  /// Entries looked at and bytes of the DIZ read.
  DizScanLimits scan;
};

/// The bytes of the DIZ (as ScanFileForDiz finds it) in the archive open on
/// `fd`, which is read with pread only: its offset does not move. Nothing
/// when the archive has none, or on any failure: not an archive, a format
/// libarchive cannot read, encrypted, damaged, over a limit, out of time, a
/// crash of the child. `tick` (the door kit's clock check) is called at
/// least once a second meanwhile; when it throws, the child is killed and
/// the exception goes on.
std::optional<std::string> ReadArchiveDiz(int fd, const std::function<void()>& tick,
                                          const DizReadLimits& limits = {});

}  // namespace tovra

#endif  // TOVRA_DOS_DIZ_READER_H_
