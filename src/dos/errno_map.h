// The one table from a Linux errno to the DOS error number that the
// run-time error report and the exit code carry.
#ifndef TOVRA_DOS_ERRNO_MAP_H_
#define TOVRA_DOS_ERRNO_MAP_H_

namespace tovra {

/// The DOS error number for a failed system call's errno: 2 missing file,
/// 3 missing or bad path, 4 too many open files, 5 access denied, 17 not
/// the same device, 101 write not completed, 150 read-only file system,
/// 162 for an I/O error and anything else.
///
/// ENOENT says 2 here; the path resolver tells a missing directory (3) from
/// a missing file itself, since Linux says ENOENT for both.
int DosErrorFromErrno(int err);

}  // namespace tovra

#endif  // TOVRA_DOS_ERRNO_MAP_H_
