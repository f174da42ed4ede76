// Whether this process may open a file, and who owns it: for the checks that
// look at an instance without running it. Nothing here opens, creates or
// changes a file.
#pragma once

#include <optional>
#include <string>

#include "platform/file.h"

namespace kob::platform {

// kOk when this process may open the existing regular file `path` in
// `mode`, as File::OpenExisting would decide it by the file's permissions
// and its file system (a read-only one refuses writing). Otherwise the error
// number of the refusal: kFileNotFound or kPathNotFound when there is no such
// entry, kAccessDenied when it may not be opened so or is no regular file
// (a directory, a FIFO, a device).
[[nodiscard]] int MayOpen(const std::string& path, OpenMode mode);

// Who owns an entry, and what its permissions allow.
struct Ownership {
  std::string user;          // the owner's name, or its number when it has none
  std::string group;         // the same for the group
  unsigned permissions = 0;  // the bits of rwxrwxrwx, 0777 at most
  bool regular = false;      // a regular file
};

// The ownership of the entry `path` names, following a symlink; nothing when
// it cannot be looked at.
std::optional<Ownership> OwnershipOf(const std::string& path);

}  // namespace kob::platform
