#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>

#include "platform/error_number.h"

namespace kob::platform {

int RandomBytes(void* data, std::size_t size) {
  auto* at = static_cast<unsigned char*>(data);
  while (size > 0) {
    // Without GRND_NONBLOCK: blocks only early at boot, before the kernel's
    // pool is first seeded.
    const ssize_t got = ::getrandom(at, size, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return ErrorNumberFromErrno(errno);
    }
    at += got;
    size -= static_cast<std::size_t>(got);
  }
  return kOk;
}

}  // namespace kob::platform
