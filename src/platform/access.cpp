/*
 * Answers questions about a path from its metadata alone, using stat, access and the user and
 * group databases. MayOpen turns a refusal into a platform error number, while OwnershipOf gives
 * up the reason and returns nothing.
 */
#include "platform/access.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/error_number.h"

namespace kob::platform {
namespace {

// A lookup can succeed and still find no entry, hence the test of both results. The name points
// into the local buffer and is copied on return.
std::string UserName(uid_t uid) {
  std::vector<char> buffer(4096);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return found->pw_name;
  }
  return std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  std::vector<char> buffer(4096);
  group entry{};
  group* found = nullptr;
  if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return found->gr_name;
  }
  return std::to_string(gid);
}

}  // namespace

int MayOpen(const std::string& path, OpenMode mode) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return ErrorNumberFromErrno(errno);
  // Tested separately because access() would also grant a directory.
  if (!S_ISREG(st.st_mode)) return kAccessDenied;
  const int wanted = mode == OpenMode::kRead ? R_OK : mode == OpenMode::kWrite ? W_OK : R_OK | W_OK;
  // access() decides as an open would, by the real user (kob is never
  // set-user-ID), also for root, whose override depends on its capabilities.
  if (access(path.c_str(), wanted) != 0) return ErrorNumberFromErrno(errno);
  return kOk;
}

std::optional<Ownership> OwnershipOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  // The mask drops the file type and set-ID bits: 0100640 becomes 0640.
  return Ownership{UserName(st.st_uid), GroupName(st.st_gid), static_cast<unsigned>(st.st_mode) & 0777u,
                   S_ISREG(st.st_mode)};
}

}  // namespace kob::platform
