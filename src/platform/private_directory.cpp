#include "platform/private_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/directory.h"
#include "platform/error_number.h"

namespace kob::platform {
namespace {

int LastError(IoKind kind = IoKind::kOther) { return ErrorNumberFromErrno(errno, kind); }

// Closes `fd`; `rc` unless it is kOk, else the error of the close.
int CloseKeeping(int fd, int rc) {
  if (close(fd) != 0 && errno != EINTR && rc == kOk) return LastError();
  return rc;
}

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

EntryKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::kFile;
  if (S_ISDIR(mode)) return EntryKind::kDirectory;
  if (S_ISLNK(mode)) return EntryKind::kSymlink;
  return EntryKind::kOther;
}

// The names in the open directory `fd` but "." and ".."; the directory's
// own position is left alone (a duplicate is read).
int NamesIn(int fd, std::vector<std::string>* names) {
  names->clear();
  const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return LastError();
  DIR* dir = fdopendir(copy);
  if (dir == nullptr) {
    const int error = LastError();
    close(copy);
    return error;
  }
  rewinddir(dir);
  errno = 0;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names->push_back(name);
  }
  const int error = errno != 0 ? LastError() : kOk;
  closedir(dir);
  return error;
}

// Gives the directory `name` in `parent` all rights for its owner; never
// follows a symlink that took its place meanwhile. False when that failed.
bool OpenUp(int parent, const std::string& name) {
  return fchmodat(parent, name.c_str(), 0700, AT_SYMLINK_NOFOLLOW) == 0;
}

// Opens the directory `name` in `parent` without following a symlink; one
// that denies its owner access is opened up first.
int OpenSubdirectory(int parent, const std::string& name) {
  int fd = openat(parent, name.c_str(), kDirectoryFlags);
  if (fd < 0 && errno == EACCES && OpenUp(parent, name)) fd = openat(parent, name.c_str(), kDirectoryFlags);
  return fd;
}

// Moves the directory `name` of `parent` up into `top`, under a name that
// nothing there has.
int MoveUp(int parent, const std::string& name, int top, int* counter) {
  for (bool opened_up = false;;) {
    const std::string target = "~up" + std::to_string((*counter)++);
    if (renameat2(parent, name.c_str(), top, target.c_str(), RENAME_NOREPLACE) == 0) return kOk;
    if (errno == EEXIST) continue;
    // Moving a directory to another parent rewrites its "..": it must let
    // its owner write.
    if (errno != EACCES || std::exchange(opened_up, true) || !OpenUp(parent, name)) return LastError();
  }
}

// Empties the open directory `top`. Directories found inside a directory
// of `top` are moved up into `top` before their parent goes, so that a
// tree of any depth is removed with three descriptors open at a time.
int EmptyDirectoryTree(int top) {
  (void)fchmod(top, 0700);
  int counter = 0;
  std::vector<std::string> names;
  for (bool again = true; again;) {
    again = false;
    if (const int rc = NamesIn(top, &names); rc != kOk) return rc;
    for (const std::string& name : names) {
      struct stat st {};
      if (fstatat(top, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (!S_ISDIR(st.st_mode)) {
        if (unlinkat(top, name.c_str(), 0) != 0 && errno != ENOENT) return LastError();
        continue;
      }
      const int sub = OpenSubdirectory(top, name);
      if (sub < 0) return LastError();
      (void)fchmod(sub, 0700);  // its entries are removed, so it must let its owner write
      std::vector<std::string> inner;
      int rc = NamesIn(sub, &inner);
      for (const std::string& entry : inner) {
        if (rc != kOk) break;
        struct stat inner_st {};
        if (fstatat(sub, entry.c_str(), &inner_st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(inner_st.st_mode)) {
          rc = MoveUp(sub, entry, top, &counter);
          again = true;
        } else if (unlinkat(sub, entry.c_str(), 0) != 0 && errno != ENOENT) {
          rc = LastError();
        }
      }
      if (const int closed = CloseKeeping(sub, rc); closed != kOk) return closed;
      if (unlinkat(top, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) return LastError();
    }
  }
  return kOk;
}

// Adds the bytes below the open directory `fd`, `depth` directories deep,
// to *total.
int AddBytesBelow(int fd, int depth, std::int64_t* total) {
  std::vector<std::string> names;
  if (const int rc = NamesIn(fd, &names); rc != kOk) return rc;
  for (const std::string& name : names) {
    struct stat st {};
    if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    *total += std::max<std::int64_t>({st.st_size, static_cast<std::int64_t>(st.st_blocks) * 512, 512});
    if (!S_ISDIR(st.st_mode)) continue;
    if (depth >= kTreeDepthLimit) {
      *total = kTreeTooDeep;
      return kOk;
    }
    // One that its archiver shut is opened up, so that nothing it holds
    // goes uncounted.
    const int sub = OpenSubdirectory(fd, name);
    if (sub < 0) {
      if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) continue;  // gone, or replaced meanwhile
      return LastError();
    }
    const int rc = CloseKeeping(sub, AddBytesBelow(sub, depth + 1, total));
    if (rc != kOk || *total == kTreeTooDeep) return rc;
  }
  return kOk;
}

// True when the file system cannot lock (some network and FUSE file
// systems): then no run can hold its directory, and the run lock alone keeps
// two runs of one instance apart.
bool LocksUnsupported(int error) { return error == EOPNOTSUPP || error == ENOLCK || error == EINVAL; }

// Opens a file that the program only reads and that must be a regular one.
int OpenRegularForReading(const std::string& path, int* fd) {
  *fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (*fd < 0) return errno == ELOOP ? kAccessDenied : LastError();
  struct stat st {};
  const bool regular = fstat(*fd, &st) == 0 && S_ISREG(st.st_mode);
  if (!regular) {
    const int error = CloseKeeping(*fd, st.st_mode == 0 ? LastError() : kAccessDenied);
    *fd = -1;
    return error;
  }
  return kOk;
}

// Reads up to `size` bytes; false when the read failed.
bool ReadSome(int fd, char* data, std::size_t size, std::size_t* got) {
  for (;;) {
    const ssize_t n = read(fd, data, size);
    if (n >= 0) {
      *got = static_cast<std::size_t>(n);
      return true;
    }
    if (errno != EINTR) return false;
  }
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

EntryVersion VersionOfOpen(int fd) {
  struct stat st {};
  fstat(fd, &st);
  constexpr std::int64_t kNs = 1000000000;
  return EntryVersion{static_cast<std::uint64_t>(st.st_ino),
                      static_cast<std::int64_t>(st.st_ctim.tv_sec) * kNs + st.st_ctim.tv_nsec,
                      static_cast<std::int64_t>(st.st_size),
                      static_cast<std::int64_t>(st.st_mtim.tv_sec) * kNs + st.st_mtim.tv_nsec,
                      static_cast<std::uint64_t>(st.st_dev)};
}

}  // namespace

PrivateDirectory::~PrivateDirectory() { (void)Remove(); }

PrivateDirectory::PrivateDirectory(PrivateDirectory&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {
  other.path_.clear();
}

PrivateDirectory& PrivateDirectory::operator=(PrivateDirectory&& other) noexcept {
  if (this != &other) {
    (void)Remove();
    path_ = std::exchange(other.path_, "");
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

int PrivateDirectory::Create(const std::string& parent, const std::string& prefix, PrivateDirectory* dir) {
  (void)dir->Remove();
  std::string path = (parent.empty() ? "" : parent + "/") + prefix + "XXXXXX";
  if (mkdtemp(path.data()) == nullptr) return LastError(IoKind::kWrite);
  const int fd = open(path.c_str(), kDirectoryFlags);
  if (fd < 0 || (flock(fd, LOCK_EX | LOCK_NB) != 0 && !LocksUnsupported(errno))) {
    const int error = LastError();
    if (fd >= 0) close(fd);
    rmdir(path.c_str());
    return error;
  }
  dir->path_ = std::move(path);
  dir->fd_ = fd;
  return kOk;
}

int PrivateDirectory::Remove() {
  if (path_.empty()) return kOk;
  // What could not be removed is tried once more by the destructor.
  if (const int rc = RemoveTree(path_); rc != kOk) return rc;
  path_.clear();
  return fd_ >= 0 ? CloseKeeping(std::exchange(fd_, -1), kOk) : kOk;
}

void RemoveLeftoverPrivateDirectories(const std::string& parent, const std::string& prefix) {
  for (const std::string& name : SearchDirectory(parent, prefix + "*")) {
    if (name.compare(0, prefix.size(), prefix) != 0) continue;  // the search ignores letter case
    std::string path = parent.empty() ? "" : parent + "/";
    path += name;
    const int fd = open(path.c_str(), kDirectoryFlags);
    if (fd < 0) continue;
    // A run that still works in it, or an archiver of one, holds it.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 || LocksUnsupported(errno)) (void)RemoveTree(path);
    close(fd);
  }
}

int RemoveTree(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT ? kOk : LastError();
  if (!S_ISDIR(st.st_mode)) return unlink(path.c_str()) == 0 ? kOk : LastError();
  const int fd = open(path.c_str(), kDirectoryFlags);
  if (fd < 0) return LastError();
  if (const int rc = CloseKeeping(fd, EmptyDirectoryTree(fd)); rc != kOk) return rc;
  return rmdir(path.c_str()) == 0 ? kOk : LastError();
}

int ListEntries(const std::string& directory, std::vector<DirectoryEntry>* entries) {
  entries->clear();
  const int fd = open(directory.c_str(), kDirectoryFlags);
  if (fd < 0) return LastError();
  std::vector<std::string> names;
  const int rc = NamesIn(fd, &names);
  for (const std::string& name : names) {
    struct stat st {};
    if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    entries->push_back({name, KindOf(st.st_mode), static_cast<std::uint64_t>(st.st_nlink)});
  }
  return CloseKeeping(fd, rc);
}

int TreeBytes(const std::string& directory, std::int64_t* bytes) {
  *bytes = 0;
  const int fd = open(directory.c_str(), kDirectoryFlags);
  if (fd < 0) return LastError();
  return CloseKeeping(fd, AddBytesBelow(fd, 1, bytes));
}

int CopyRegularFile(const std::string& source, const std::string& target, EntryVersion* version) {
  int in = -1;
  if (const int rc = OpenRegularForReading(source, &in); rc != kOk) return rc;
  *version = VersionOfOpen(in);
  const int out = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) {
    const int error = errno == EEXIST ? kFileExists : LastError(IoKind::kWrite);
    close(in);
    return error;
  }
  int rc = kOk;
  char buffer[65536];
  for (std::size_t got = 1; got > 0 && rc == kOk;) {
    if (!ReadSome(in, buffer, sizeof buffer, &got)) {
      rc = LastError(IoKind::kRead);
    } else if (!WriteAll(out, buffer, got)) {
      rc = LastError(IoKind::kWrite);
    }
  }
  rc = CloseKeeping(in, rc);
  if (close(out) != 0 && errno != EINTR && rc == kOk) rc = LastError(IoKind::kWrite);
  if (rc != kOk) unlink(target.c_str());
  return rc;
}

int RenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return kOk;
  if (errno == EEXIST) return kFileExists;
  if (errno != EINVAL) return LastError(IoKind::kWrite);
  // A file system without the flag: a new link fails where an entry is.
  if (link(from.c_str(), to.c_str()) == 0) return unlink(from.c_str()) == 0 ? kOk : LastError();
  if (errno == EEXIST) return kFileExists;
  if (errno != EPERM && errno != EOPNOTSUPP) return LastError(IoKind::kWrite);
  // Nor hard links (FAT): a look first, then the rename.
  struct stat st {};
  if (lstat(to.c_str(), &st) == 0) return kFileExists;
  return rename(from.c_str(), to.c_str()) == 0 ? kOk : LastError(IoKind::kWrite);
}

int SameContent(const std::string& a, const std::string& b, bool* same) {
  *same = false;
  int fd_a = -1;
  int fd_b = -1;
  if (const int rc = OpenRegularForReading(a, &fd_a); rc != kOk) return rc;
  if (const int rc = OpenRegularForReading(b, &fd_b); rc != kOk) return CloseKeeping(fd_a, rc);
  int rc = kOk;
  if (VersionOfOpen(fd_a).size == VersionOfOpen(fd_b).size) {
    char buffer_a[65536];
    char buffer_b[65536];
    for (;;) {
      std::size_t got_a = 0;
      std::size_t got_b = 0;
      if (!ReadSome(fd_a, buffer_a, sizeof buffer_a, &got_a) || !ReadSome(fd_b, buffer_b, got_a, &got_b)) {
        rc = LastError(IoKind::kRead);
        break;
      }
      if (got_a != got_b || !std::equal(buffer_a, buffer_a + got_a, buffer_b)) break;
      if (got_a == 0) {
        *same = true;
        break;
      }
    }
  }
  rc = CloseKeeping(fd_a, rc);
  return CloseKeeping(fd_b, rc);
}

}  // namespace kob::platform
