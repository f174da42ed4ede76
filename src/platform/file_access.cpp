#include "platform/file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/error_number.h"

namespace kob::platform {
namespace {

constexpr Permissions kAllPermissionBits = 07777;

int LastError(IoKind kind = IoKind::kOther) { return ErrorNumberFromErrno(errno, kind); }

}  // namespace

int CreateNewFile(const std::string& path, Permissions permissions, File* file) {
  *file = File();
  // The umask can only take bits away, so the file is never more open than
  // asked for, not even before fchmod sets the bits exactly.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        static_cast<mode_t>(permissions & kAllPermissionBits));
  if (fd < 0) return errno == EEXIST ? kFileExists : LastError();
  if (::fchmod(fd, static_cast<mode_t>(permissions & kAllPermissionBits)) != 0) {
    const int rc = LastError();
    ::close(fd);
    (void)::unlink(path.c_str());
    return rc;
  }
  file->fd_ = fd;
  return kOk;
}

int PermissionsOf(const File& file, Permissions* permissions) {
  *permissions = 0;
  if (file.fd_ < 0) return kFileNotOpen;
  struct stat st {};
  if (fstat(file.fd_, &st) != 0) return LastError();
  *permissions = static_cast<Permissions>(st.st_mode) & kAllPermissionBits;
  return kOk;
}

int RenameToNewName(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return kOk;
  if (errno == EEXIST) return kFileExists;
  if (errno != EINVAL && errno != ENOSYS) return LastError(IoKind::kWrite);
  // A file system without RENAME_NOREPLACE: link() never replaces either.
  if (::link(from.c_str(), to.c_str()) != 0) return errno == EEXIST ? kFileExists : LastError(IoKind::kWrite);
  if (::unlink(from.c_str()) != 0) return LastError(IoKind::kWrite);
  return kOk;
}

}  // namespace kob::platform
