// Directory searches with the masks of the original file system, and the
// current directory.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kob::platform {

// True when `name` matches `mask`, ignoring letter case (ASCII): "*" matches
// any run of characters including none, "?" exactly one character, and a
// trailing ".*" also matches a name that has no dot at all.
bool MatchesMask(const std::string& name, const std::string& mask);

// The names of all entries of `directory` (files and directories alike, but
// not "." and "..") that match `mask`, in the order the directory gives them;
// nothing is sorted. A directory that cannot be read has no entries. An empty
// `directory` means the current directory.
std::vector<std::string> SearchDirectory(const std::string& directory, const std::string& mask);

// The name under which `name` exists in `directory` in any letter case, or
// nothing. An exact match is preferred.
std::optional<std::string> FindNameAnyCase(const std::string& directory, const std::string& name);

// The current directory, or an error number.
[[nodiscard]] int CurrentDirectory(std::string* directory);

[[nodiscard]] int ChangeDirectory(const std::string& directory);

}  // namespace kob::platform
