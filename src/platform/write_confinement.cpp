#include "platform/write_confinement.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/error_number.h"

// Rights newer than the system headers may know.
#ifndef LANDLOCK_ACCESS_FS_TRUNCATE
#define LANDLOCK_ACCESS_FS_TRUNCATE (1ULL << 14)
#endif

namespace kob::platform {
namespace {

// Every right that changes the file system, by the ABI that brought it.
// Reading, listing and running programs are not handled, so they stay
// allowed everywhere.
constexpr std::uint64_t kWriteRightsAbi1 = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR |
                                           LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR |
                                           LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                                           LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO |
                                           LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SYM;

std::uint64_t WriteRights(int version) {
  std::uint64_t rights = kWriteRightsAbi1;
  if (version >= 2) rights |= LANDLOCK_ACCESS_FS_REFER;
  if (version >= 3) rights |= LANDLOCK_ACCESS_FS_TRUNCATE;
  return rights;
}

// The rights a rule on a file (not a directory) may grant.
std::uint64_t FileRights(int version) {
  return LANDLOCK_ACCESS_FS_WRITE_FILE | (version >= 3 ? LANDLOCK_ACCESS_FS_TRUNCATE : 0);
}

int AddRule(int rules, const char* path, std::uint64_t rights) {
  const int fd = open(path, O_PATH | O_CLOEXEC);
  if (fd < 0) return ErrorNumberFromErrno(errno);
  landlock_path_beneath_attr beneath{};
  beneath.allowed_access = rights;
  beneath.parent_fd = fd;
  const long rc = syscall(SYS_landlock_add_rule, rules, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0);
  const int error = rc == 0 ? kOk : ErrorNumberFromErrno(errno);
  if (close(fd) != 0 && errno != EINTR && error == kOk) return ErrorNumberFromErrno(errno);
  return error;
}

}  // namespace

int WriteConfinementVersion() {
  const long version = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  return version < 0 ? 0 : static_cast<int>(version);
}

int PrepareWriteConfinement(const std::string& directory, int* rules) {
  *rules = -1;
  const int version = WriteConfinementVersion();
  if (version <= 0) return kOk;
  landlock_ruleset_attr attr{};
  attr.handled_access_fs = WriteRights(version);
  const long fd = syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0);
  if (fd < 0) return ErrorNumberFromErrno(errno);
  int rc = AddRule(static_cast<int>(fd), directory.c_str(), WriteRights(version));
  // The command processor sends the archiver's normal output there.
  if (rc == kOk) rc = AddRule(static_cast<int>(fd), "/dev/null", FileRights(version));
  if (rc != kOk) {
    (void)ReleaseWriteConfinement(static_cast<int>(fd));
    return rc;
  }
  *rules = static_cast<int>(fd);
  return kOk;
}

int ConfineWrites(int rules) {
  if (rules < 0) return kOk;
  // Required of a process without CAP_SYS_ADMIN; it also keeps the
  // confined programs from gaining rights through set-user-ID programs.
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return ErrorNumberFromErrno(errno);
  if (syscall(SYS_landlock_restrict_self, rules, 0) != 0) return ErrorNumberFromErrno(errno);
  return kOk;
}

int ReleaseWriteConfinement(int rules) {
  if (rules >= 0 && close(rules) != 0 && errno != EINTR) return ErrorNumberFromErrno(errno);
  return kOk;
}

}  // namespace kob::platform
