#include "platform/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/error_number.h"

namespace kob::platform {

RunLock::~RunLock() { Release(); }

RunLock::RunLock(RunLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

RunLock& RunLock::operator=(RunLock&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

int RunLock::TryLock(const std::string& path, RunLock* lock) {
  lock->Release();
  // Read-only is enough for flock, so a lock file that another user created
  // can still be locked. O_CLOEXEC keeps the lock from outliving the run in
  // an archiver that is still running when the run is killed.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return ErrorNumberFromErrno(errno);
  int rc = 0;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int error = errno;
    ::close(fd);
    return error == EWOULDBLOCK ? kOk : ErrorNumberFromErrno(error);
  }
  lock->fd_ = fd;
  return kOk;
}

void RunLock::Release() { (void)Unlock(); }

int RunLock::Unlock() {
  if (fd_ < 0) return kOk;
  // Closing the only descriptor of the open file releases the flock.
  if (::close(std::exchange(fd_, -1)) != 0 && errno != EINTR) return ErrorNumberFromErrno(errno);
  return kOk;
}

}  // namespace kob::platform
