// Private directories: where an archiver works on what came from outside,
// so that nothing it writes reaches another directory unchecked; and the
// few operations that take files into and out of them without following a
// symlink and without replacing what is there.
//
// A private directory is made fresh (mode 0700) inside a given directory,
// hence on its file system, so that what is taken out of it is renamed, not
// copied. The run that made it holds it (an advisory lock on the directory
// itself, shared by the archivers the run starts), so that a leftover of a
// killed run can be told from one that is still in use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file.h"

namespace kob::platform {

// A move-only handle of a private directory; it removes the directory with
// everything in it when destroyed.
class PrivateDirectory {
 public:
  PrivateDirectory() = default;
  ~PrivateDirectory();
  PrivateDirectory(PrivateDirectory&& other) noexcept;
  PrivateDirectory& operator=(PrivateDirectory&& other) noexcept;
  PrivateDirectory(const PrivateDirectory&) = delete;
  PrivateDirectory& operator=(const PrivateDirectory&) = delete;

  // Makes the directory `parent`/`prefix` + six random letters and digits,
  // mode 0700, and holds it. Returns kOk, or the error number of the
  // failure; *dir is then empty.
  [[nodiscard]] static int Create(const std::string& parent, const std::string& prefix,
                                  PrivateDirectory* dir);

  // Its path ("" when there is none).
  const std::string& path() const { return path_; }

  // Removes the directory with everything below it (RemoveTree) and lets it
  // go. Returns the error number of the first failure; the destructor then
  // tries once more.
  [[nodiscard]] int Remove();

 private:
  std::string path_;
  int fd_ = -1;
};

// Removes every directory `parent`/`prefix`* that no run holds, with all
// below it: the private directories of runs that were killed. Entries of
// that name that are no directory, or cannot be removed, are left alone.
void RemoveLeftoverPrivateDirectories(const std::string& parent, const std::string& prefix);

// Removes `path` with everything below it. Never follows a symlink: a link
// is removed, not what it leads to. Directories that deny their owner
// access are opened up first (they are this program's, made by an
// archiver); a tree of any depth is removed. A missing `path` is kOk.
// Returns the error number of the first failure.
[[nodiscard]] int RemoveTree(const std::string& path);

// One entry of a directory, as it is (a symlink as a symlink).
struct DirectoryEntry {
  std::string name;
  EntryKind kind = EntryKind::kMissing;
  std::uint64_t links = 0;  // hard links to it
};

// The entries of `directory` but "." and "..", in the order it gives them.
// Returns kOk or the error number of the failure.
[[nodiscard]] int ListEntries(const std::string& directory, std::vector<DirectoryEntry>* entries);

// The bytes that the entries below `directory` take, into *bytes: for each
// entry its size or the space it holds on the disk, whichever is larger,
// and at least 512 bytes, so that a flood of empty files counts too.
// Symlinks are not followed. A tree nested deeper than kTreeDepthLimit
// directories counts as kTreeTooDeep. Entries that vanish meanwhile count
// nothing. Returns kOk or the error number of a directory that could not
// be read.
[[nodiscard]] int TreeBytes(const std::string& directory, std::int64_t* bytes);
inline constexpr int kTreeDepthLimit = 64;
inline constexpr std::int64_t kTreeTooDeep = INT64_MAX;

// Copies the regular file `source` to `target`, which is created, must not
// exist and is never followed if it is a symlink. A symlink at `source` is
// not followed and a FIFO not waited at: anything but a regular file there
// gives kAccessDenied. *version is the version of `source` as it was
// opened. Returns kOk or the error number of the failure; a failure leaves
// no `target`.
[[nodiscard]] int CopyRegularFile(const std::string& source, const std::string& target,
                                  EntryVersion* version);

// Renames `from` to `to` unless there is an entry at `to`, of whatever
// kind: then kFileExists, and nothing has changed.
[[nodiscard]] int RenameNoReplace(const std::string& from, const std::string& to);

// Whether the regular files `a` and `b` hold the same bytes. A symlink or
// anything but a regular file at either path gives kAccessDenied.
[[nodiscard]] int SameContent(const std::string& a, const std::string& b, bool* same);

}  // namespace kob::platform
