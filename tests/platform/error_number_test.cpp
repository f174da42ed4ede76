/*
 * Checks the translation of POSIX errno values into the program's own error numbers. The kind of
 * operation is part of the input, since the same errno can mean a read error or a write error. A
 * table fixes the known pairs, and a sweep over errno values then guards the numbers that must not
 * come out.
 */
#include "platform/error_number.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace kob::platform {
namespace {

// EIO shows the effect of the kind: a write gives a disk write error, a read or another operation
// a disk read error. EPIPE is translated for a write but passes through unchanged for a read.
TEST(ErrorNumberFromErrnoTest, MapsErrnoOntoTheProgramsNumbers) {
  struct Case {
    int posix_errno;
    IoKind kind;
    int expected;
  };
  const Case cases[] = {
      {ENOENT, IoKind::kOther, kFileNotFound},
      {ENOTDIR, IoKind::kOther, kPathNotFound},
      {EMFILE, IoKind::kOther, kTooManyOpenFiles},
      {ENFILE, IoKind::kOther, kTooManyOpenFiles},
      {EACCES, IoKind::kOther, kAccessDenied},
      {EPERM, IoKind::kOther, kAccessDenied},
      {EROFS, IoKind::kWrite, kAccessDenied},
      {EISDIR, IoKind::kRead, kAccessDenied},
      {EBADF, IoKind::kOther, kInvalidHandle},
      {EXDEV, IoKind::kOther, kNotSameDevice},
      {EEXIST, IoKind::kOther, kAccessDenied},
      {EBUSY, IoKind::kWrite, kAccessDenied},
      {ENXIO, IoKind::kOther, kDriveNotReady},
      {EIO, IoKind::kRead, kDiskReadError},
      {EIO, IoKind::kWrite, kDiskWriteError},
      {ENOSPC, IoKind::kWrite, kDiskWriteError},
      {EDQUOT, IoKind::kWrite, kDiskWriteError},
      {EFBIG, IoKind::kWrite, kDiskWriteError},
      {EPIPE, IoKind::kWrite, kDiskWriteError},
      // Errno values whose own number has a different text in the table
      // must not pass through: EIO is 5 ("access denied"), ENOMEM 12.
      {EIO, IoKind::kOther, kDiskReadError},
      {ENOSPC, IoKind::kOther, kDiskWriteError},
      {EDQUOT, IoKind::kOther, kDiskWriteError},
      {EFBIG, IoKind::kOther, kDiskWriteError},
      {ENOMEM, IoKind::kOther, kHeapOverflow},
      // Without an equivalent, the value passes through.
      {ELOOP, IoKind::kOther, ELOOP},
      {ENAMETOOLONG, IoKind::kRead, ENAMETOOLONG},
      {EPIPE, IoKind::kRead, EPIPE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "errno " << c.posix_errno << " kind " << static_cast<int>(c.kind));
    EXPECT_EQ(ErrorNumberFromErrno(c.posix_errno, c.kind), c.expected);
  }
}

// The sweep includes errno 0, which must still give a failure. On Linux EPERM is 1 and ECHILD is
// 10, so passing either through unchanged would break the rule.
TEST(ErrorNumberFromErrnoTest, NeverGivesSuccessOrTheFunctionCode) {
  for (int e = 0; e < 200; ++e) {
    for (const IoKind kind : {IoKind::kOther, IoKind::kRead, IoKind::kWrite}) {
      const int number = ErrorNumberFromErrno(e, kind);
      EXPECT_NE(number, 0) << "errno " << e;
      EXPECT_NE(number, 1) << "errno " << e;
      EXPECT_NE(number, 10) << "errno " << e << ": the exit code of a lasting problem";
    }
  }
}

}  // namespace
}  // namespace kob::platform
