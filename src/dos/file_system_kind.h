// What kind of file system holds a file or directory, for what the program
// may take its kernel's caches and clock to tell.
#ifndef TOVRA_DOS_FILE_SYSTEM_KIND_H_
#define TOVRA_DOS_FILE_SYSTEM_KIND_H_

#include <string>

namespace tovra {

enum class FileSystemKind {
  /// Of this kernel (ext4, xfs, btrfs, tmpfs, overlay, ...): one cache for
  /// every program, changes stamped with this machine's clock.
  kLocal,
  /// NFS, SMB: a server's, stamped with its clock; its client revalidates
  /// a file when it is opened and when a lock on it is had (close-to-open
  /// consistency, locks as points of coherence).
  kNetwork,
  /// FUSE and every file system not known: a daemon's, stamped with its
  /// clock; its kernel caches of attributes and data are no more current
  /// for a lock had.
  kOther,
  /// /proc, /sys: entries come and go without their directory's change
  /// time moving.
  kUnstamped,
};

/// The kind of the file system of the host path `path` (kOther when it
/// cannot be told).
FileSystemKind FileSystemKindOf(const std::string& path);
/// The same of the open descriptor `fd`.
FileSystemKind FileSystemKindOfDescriptor(int fd);

}  // namespace tovra

#endif  // TOVRA_DOS_FILE_SYSTEM_KIND_H_
