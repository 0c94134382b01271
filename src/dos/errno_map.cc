/*
 * Maps errno values to DOS error numbers in one stateless switch, with several causes sharing a
 * number.
 */
#include "dos/errno_map.h"

#include <cerrno>

#include "dos/dos.h"

namespace tovra {

int DosErrorFromErrno(int err) {
  switch (err) {
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EEXIST:
      return kAccessDenied;
    case EXDEV:
      return kNotSameDevice;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDiskWriteError;
    case EROFS:
      return kWriteProtected;
    // Zero lands here too, so test for failure before calling: a success passed in comes out as
    // 162.
    default:
      return kDeviceError;
  }
}

}  // namespace tovra
