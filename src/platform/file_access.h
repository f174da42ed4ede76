// Who may read a file: creating a file with chosen permission bits, reading
// the bits of an open one, and putting a new file in place without ever
// replacing what is there. The signature keys need them: a secret key is
// readable by its owner alone from the moment it exists.
//
// Permission bits are the nine of chmod(1) in octal: 0600 is read and write
// for the owner, nothing for the group and others.
#pragma once

#include <cstdint>
#include <string>

#include "platform/file.h"

namespace kob::platform {

using Permissions = std::uint32_t;

inline constexpr Permissions kOwnerReadWrite = 0600;
inline constexpr Permissions kEveryoneReads = 0644;  // the owner also writes
inline constexpr Permissions kGroupAndOthers = 0077;

// As File::CreateNew (never over an existing entry, never through a
// symlink: kFileExists), but the new file has exactly `permissions`,
// whatever the process's umask, before any byte is written to it. On
// failure no file is left at `path` and *file is closed.
[[nodiscard]] int CreateNewFile(const std::string& path, Permissions permissions, File* file);

// The permission bits of the open file (the nine bits above, plus setuid,
// setgid and sticky when set).
[[nodiscard]] int PermissionsOf(const File& file, Permissions* permissions);

// Renames the file `from` to `to`, which must not exist: any entry at `to`
// (a symlink included) gives kFileExists, and both stay as they were. The
// rename is one step; where the file system cannot do that, `to` is made a
// second name of the file and `from` is then erased.
[[nodiscard]] int RenameToNewName(const std::string& from, const std::string& to);

}  // namespace kob::platform
