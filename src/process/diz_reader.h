// Reading the FILE_ID.DIZ out of a received archive without trusting it
// (and, for the duplicate check by content, the sizes and CRC-32s of its
// files):
// tovra-diz (libarchive, and readers of its own for ARJ and ARC) runs in a
// confined child process that hands back only the text, through a pipe;
// for a format it does not read, the sysop's own reader of that file type
// may run, as an untrusted child too. Whatever goes wrong there means no
// text, never a stop of the program.
#ifndef TOVRA_PROCESS_DIZ_READER_H_
#define TOVRA_PROCESS_DIZ_READER_H_

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "process/confinement.h"
#include "process/diz_limits.h"
#include "textutil/crc32.h"

namespace tovra {

struct DizReadLimits {
  /// Wall-clock time, after which the child is killed.
  std::chrono::milliseconds time_limit{10'000};
  /// CPU seconds and address space of the child.
  ConfinementLimits confinement;
  /// Entries looked at and bytes of the DIZ read.
  DizScanLimits scan;
};

struct DizRead {
  /// The DIZ's bytes; nothing when none was read.
  std::optional<std::string> text;
  /// tovra-diz knows the bytes of no such format (or the DIZ's method):
  /// the sysop's reader may have a go.
  bool unsupported = false;
  /// A reader that could not do its work (not installed, could not be
  /// started, out of time), for one line on the local screen each.
  std::vector<std::string> troubles;
};

/// The DIZ (as tovra-diz's ScanFileForDiz, archive/diz_scan.h, finds it) of the archive open on
/// `fd`, which is read with pread only: its offset does not move. No text when the archive has
/// none, or on any failure: not an archive, encrypted, damaged, over a limit, out of time, a crash
/// of the child. `tick` (the door kit's clock check) is called at least once a second meanwhile;
/// when it throws, the child is killed and the exception goes on.
DizRead ReadArchiveDiz(int fd, const std::function<void()>& tick, const DizReadLimits& limits = {});

/// The files of the archive open on `fd` (each its size and the CRC-32 of
/// its bytes, as tovra-diz's ScanFileForMembers, archive/member_scan.h,
/// finds them), read with pread only; nothing on any failure: not an
/// archive that tovra-diz reads, damaged, encrypted, over a limit, out of
/// time, a crash of the child. `tick` as for ReadArchiveDiz.
std::optional<std::vector<MemberSum>> ReadArchiveMembers(int fd, const std::function<void()>& tick,
                                                         const DizReadLimits& limits = {});

/// The DIZ as the sysop's reader, the program at the host path `reader`,
/// gives it for the archive at the host path `archive`: it is run with
/// the archive's path and FILE_ID.DIZ, then (when that gives nothing) with
/// DESC.SDI, and what it writes to standard output with exit code 0 is the
/// text (nothing when empty or longer than limits.scan.max_diz_bytes).
/// It runs as ConfineProgram confines it, with the door's environment but
/// for the dynamic linker's variables (LD_PRELOAD...), in a process group of its own
/// that ends with it, within the time limit; output past the limit ends
/// it at once. `name` (the reader's DOS path) names it in a trouble.
DizRead RunDizReader(const std::string& reader, const std::string& name, const std::string& archive,
                     const std::function<void()>& tick, const DizReadLimits& limits = {});

}  // namespace tovra

#endif  // TOVRA_PROCESS_DIZ_READER_H_
