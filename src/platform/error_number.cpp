#include "platform/error_number.h"

#include <cerrno>

namespace kob::platform {

int ErrorNumberFromErrno(int posix_errno, IoKind kind) {
  switch (posix_errno) {
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EBUSY:
    case EEXIST:
    case ETXTBSY:
      return kAccessDenied;
    case ENXIO:
    case ENODEV:
      return kDriveNotReady;
    case EBADF:
      return kInvalidHandle;
    case EXDEV:
      return kNotSameDevice;
    default:
      break;
  }
  // EIO (5) and ENOMEM (12) must not pass through: their numbers are other
  // errors in the program's table, so the report would name the wrong one
  // (so are EBUSY, EEXIST and ENXIO, mapped above). A
  // medium that fails outside a write counts as a read error; a full disk is
  // a write error whatever the call was (a create, a rename).
  if (posix_errno == EIO) return kind == IoKind::kWrite ? kDiskWriteError : kDiskReadError;
  if (posix_errno == ENOSPC || posix_errno == EDQUOT || posix_errno == EFBIG) return kDiskWriteError;
  if (posix_errno == ENOMEM) return kHeapOverflow;
  // ECHILD (10), a process that is not there to wait for, would end the run
  // with the exit code that tells of a lasting problem.
  if (posix_errno == ECHILD) return kInvalidHandle;
  if (kind == IoKind::kWrite && posix_errno == EPIPE) return kDiskWriteError;
  // 0 and 1 would read as success or as an OS/2 function code; neither is a
  // real errno here, but keep the promise.
  if (posix_errno <= 1) return kInvalidHandle;
  return posix_errno;
}

}  // namespace kob::platform
