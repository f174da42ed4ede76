#include "platform/error_number.h"

#include <cerrno>

namespace kob::platform {

int ErrorNumberFromErrno(int posix_errno, IoKind kind) {
  switch (posix_errno) {
    case ENOENT: return kFileNotFound;
    case ENOTDIR: return kPathNotFound;
    case EMFILE:
    case ENFILE: return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return kAccessDenied;
    case EBADF: return kInvalidHandle;
    case EXDEV: return kNotSameDevice;
    default: break;
  }
  if (kind == IoKind::kRead && posix_errno == EIO) return kDiskReadError;
  if (kind == IoKind::kWrite &&
      (posix_errno == ENOSPC || posix_errno == EDQUOT || posix_errno == EIO ||
       posix_errno == EFBIG || posix_errno == EPIPE)) {
    return kDiskWriteError;
  }
  // 0 and 1 would read as success or as an OS/2 function code; neither is a
  // real errno here, but keep the promise.
  if (posix_errno <= 1) return kInvalidHandle;
  return posix_errno;
}

}  // namespace kob::platform
