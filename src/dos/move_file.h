// Moving a host file without ever replacing another.
#ifndef TOVRA_DOS_MOVE_FILE_H_
#define TOVRA_DOS_MOVE_FILE_H_

#include <string>

namespace tovra {

/// Moves the entry `from` of the directory open as `from_dir` to the host
/// path `to`, refusing (EEXIST) when `to` exists, also when it appears
/// between any test and the move: renameat2 with RENAME_NOREPLACE, or a hard
/// link and an unlink where the file system lacks that flag. Returns 0 or
/// the errno of the failure (EXDEV across file systems). Sets `by_link`, if
/// given, to whether the file system made it take the link and the unlink
/// (so that `from`'s directory changed by an erasure of its own).
int MoveWithoutReplacing(int from_dir, const std::string& from, const std::string& to,
                         bool* by_link = nullptr);

/// The move by a hard link to `to` and an unlink of `from`; when the unlink
/// fails, the link is taken back. Returns 0 or the errno of the failure.
int MoveByLink(int from_dir, const std::string& from, const std::string& to);

}  // namespace tovra

#endif  // TOVRA_DOS_MOVE_FILE_H_
