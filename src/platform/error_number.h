// Error numbers: the codes that every file operation of the program leaves.
//
// They are the numbers that the run-time error report shows with its German
// text (frame/error_text.h). The platform maps the system's own error codes
// onto them in one place, ErrorNumberFromErrno; nothing above the platform
// layer ever sees errno.
#pragma once

namespace kob::platform {

inline constexpr int kOk = 0;
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kInvalidHandle = 6;
inline constexpr int kNotSameDevice = 17;
inline constexpr int kFileExists = 80;  // only from the calls that create exclusively
inline constexpr int kDiskReadError = 100;
inline constexpr int kDiskWriteError = 101;
inline constexpr int kFileNotOpen = 103;
inline constexpr int kDriveNotReady = 152;
inline constexpr int kRangeError = 201;
inline constexpr int kHeapOverflow = 203;

// What the failed call was doing; a read or write failure of the medium maps
// onto the read (100) or write (101) error.
enum class IoKind { kOther, kRead, kWrite };

// Maps a POSIX errno value onto the program's error numbers: ENOENT 2,
// ENOTDIR 3, EMFILE and ENFILE 4, EACCES, EPERM, EROFS, EISDIR, EBUSY, EEXIST
// and ETXTBSY 5, EBADF 6, ENXIO and ENODEV 152,
// EXDEV 17; EIO 100, or 101 during a write; ENOSPC, EDQUOT and EFBIG 101, and
// EPIPE 101 during a write; ENOMEM 203. Any other value passes through
// unchanged. Never returns 0 or 1.
int ErrorNumberFromErrno(int posix_errno, IoKind kind = IoKind::kOther);

}  // namespace kob::platform
