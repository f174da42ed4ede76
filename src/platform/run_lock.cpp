#include "platform/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/error_number.h"

namespace kob::platform {
namespace {

// The descriptor of the lock this process holds; one run holds one lock.
int held_descriptor = -1;

}  // namespace

int RunLock::HeldDescriptor() { return held_descriptor; }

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
  // can still be locked. O_CLOEXEC keeps it from the after-make command;
  // the archivers get it on purpose.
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
  held_descriptor = fd;
  return kOk;
}

void RunLock::Release() { (void)Unlock(); }

int RunLock::Unlock() {
  if (fd_ < 0) return kOk;
  if (held_descriptor == fd_) held_descriptor = -1;
  // Closing the only descriptor of the open file releases the flock.
  if (::close(std::exchange(fd_, -1)) != 0 && errno != EINTR) return ErrorNumberFromErrno(errno);
  return kOk;
}

}  // namespace kob::platform
