/*
 * Finds directory entries by wildcard or by name without regard to ASCII case, and reads or
 * changes the current directory. Both lookups walk the directory entry by entry and share one
 * letter-folding helper, so they agree on which letters are equal. An unreadable directory ends a
 * lookup with an empty result, whereas the current-directory calls return an error number.
 */
#include "platform/directory.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/error_number.h"
#include "platform/file.h"

namespace kob::platform {
namespace {

// Folds A to Z only, whatever the locale, so the bytes of UTF-8 characters beyond ASCII must match
// exactly.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool MatchFrom(const char* name, const char* mask) {
  // Iterative wildcard match with one backtracking point for the last "*".
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name != '\0') {
    if (*mask == '*') {
      // The star first stands for nothing; its place and the current name position are kept for a
      // later retry.
      star = mask++;
      resume = name;
    } else if (*mask == '?' || (*mask != '\0' && Lower(*mask) == Lower(*name))) {
      ++mask;
      ++name;
    } else if (star != nullptr) {
      // On a mismatch the last star takes one more character and matching restarts behind it. For
      // "aab" and "*ab", the first try fails at the second "a"; the star then takes the first "a"
      // and "ab" fits. Earlier stars need no retry, because the latest one can absorb whatever
      // they would have.
      mask = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*mask == '*') ++mask;
  // The name is used up, so the mask fits only if nothing but stars was left.
  return *mask == '\0';
}

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

}  // namespace

bool MatchesMask(const std::string& name, const std::string& mask) {
  if (MatchFrom(name.c_str(), mask.c_str())) return true;
  // "NAME.*" also finds "NAME": the original searches treat a missing
  // extension as an empty one.
  if (mask.size() >= 2 && mask.compare(mask.size() - 2, 2, ".*") == 0 &&
      name.find('.') == std::string::npos) {
    // Retries without the last two characters: "README" fails "READ*.*" for want of a dot, but
    // fits "READ*".
    return MatchFrom(name.c_str(), mask.substr(0, mask.size() - 2).c_str());
  }
  return false;
}

std::vector<std::string> SearchDirectory(const std::string& directory, const std::string& mask) {
  std::vector<std::string> names;
  // The smart pointer closes the directory on every return path; opendir needs "." because an
  // empty path fails.
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(directory.empty() ? "." : directory.c_str()), closedir);
  if (!dir) return names;
  while (const dirent* entry = readdir(dir.get())) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    if (MatchesMask(name, mask)) names.emplace_back(name);
  }
  return names;
}

std::optional<std::string> FindNameAnyCase(const std::string& directory, const std::string& name) {
  const std::string path = directory.empty() ? name : directory + "/" + name;
  // Probing the exact spelling first matters where "a.txt" and "A.TXT" coexist: the scan below
  // returns whichever equal name comes first.
  if (FileExists(path) || DirectoryExists(path)) return name;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(directory.empty() ? "." : directory.c_str()), closedir);
  if (!dir) return std::nullopt;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string found = entry->d_name;
    if (EqualIgnoringCase(found, name)) return found;
  }
  return std::nullopt;
}

int CurrentDirectory(std::string* directory) {
  directory->clear();
  std::string buffer(4096, '\0');
  // ERANGE means the path did not fit, so the buffer doubles, from 4096 to 8192 and on; other
  // errors end the call with the result still empty.
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return ErrorNumberFromErrno(errno);
    buffer.resize(buffer.size() * 2);
  }
  *directory = buffer.c_str();
  return kOk;
}

int ChangeDirectory(const std::string& directory) {
  if (chdir(directory.c_str()) != 0) return ErrorNumberFromErrno(errno);
  return kOk;
}

}  // namespace kob::platform
