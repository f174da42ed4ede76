#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <utility>

#include "platform/error_number.h"

namespace kob::platform {
namespace {

// Reads errno as the last failed call left it, so no other system call may come between that
// failure and this one.
int LastError(IoKind kind = IoKind::kOther) { return ErrorNumberFromErrno(errno, kind); }

FailedOperation last_failure;

// Remembers the outcome of an operation on `path`: the failure, or that the
// last operation succeeded. Returns `result`.
int Noted(int result, const std::string& path) {
  if (result != kOk) {
    last_failure = {result, path};
  } else if (last_failure.error_number != kOk) {
    last_failure = {};
  }
  return result;
}

int OpenFlags(OpenMode mode) {
  switch (mode) {
    case OpenMode::kRead:
      return O_RDONLY;
    case OpenMode::kWrite:
      return O_WRONLY;
    case OpenMode::kReadWrite:
      return O_RDWR;
  }
  return O_RDONLY;
}

// Opening a directory read-only succeeds on POSIX; the program treats a
// directory like a file it may not open, as the original file system did.
int RefuseDirectory(int fd) {
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) return kAccessDenied;
  return kOk;
}

// The files the program reads and replaces are regular files: a FIFO or a
// device in their place would make a read wait for ever or hand out
// endless bytes, so it is refused like a directory.
int RefuseAllButRegularFiles(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return LastError();
  if (!S_ISREG(st.st_mode)) return kAccessDenied;
  // Opened without waiting; reads and writes of a regular file never wait
  // anyway, but the descriptor should say what it is.
  const int flags = fcntl(fd, F_GETFL);
  // F_SETFL replaces the whole set of status flags, so the current ones are read first and only
  // O_NONBLOCK is taken out. O_APPEND must survive here, since OpenForAppend relies on it.
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return LastError();
  return kOk;
}

// open(2) of `path`, with O_NOFOLLOW for Links::kRefuse: a symlink at the
// last component then fails like a FIFO (ELOOP becomes EACCES).
int OpenRefusingLinks(const std::string& path, int flags, Links links) {
  if (links == Links::kFollow) return ::open(path.c_str(), flags);
  const int fd = ::open(path.c_str(), flags | O_NOFOLLOW);
  if (fd < 0 && errno == ELOOP) errno = EACCES;
  return fd;
}

EntryVersion VersionFromStat(const struct stat& st) {
  constexpr std::int64_t kNs = 1000000000;
  // The values are positional and must follow the field order of EntryVersion. Seconds and
  // nanoseconds are joined into one number: 2 s and 5 ns give 2000000005.
  return EntryVersion{static_cast<std::uint64_t>(st.st_ino),
                      static_cast<std::int64_t>(st.st_ctim.tv_sec) * kNs + st.st_ctim.tv_nsec,
                      static_cast<std::int64_t>(st.st_size),
                      static_cast<std::int64_t>(st.st_mtim.tv_sec) * kNs + st.st_mtim.tv_nsec,
                      static_cast<std::uint64_t>(st.st_dev)};
}

std::time_t UnixFromPacked(PackedTime packed) {
  const DateTime t = UnpackDateTime(packed);
  std::tm tm{};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  // -1 lets mktime work out whether summer time applies on that date. A fixed 0 would move summer
  // times by the clock change, and GetTime would not read back what SetTime was given.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

}  // namespace

// A failed close goes unnoticed here, so a caller that must know whether its writes succeeded
// calls Close first.
File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

File::File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

int File::Noted(int result) const { return platform::Noted(result, path_); }

// Takes the result of an open of `path`: its error, or the descriptor into
// *file unless it is a directory.
int File::Adopt(int fd, const std::string& path, File* file) {
  if (fd < 0) return platform::Noted(LastError(), path);
  if (const int rc = RefuseDirectory(fd); rc != kOk) {
    ::close(fd);
    return platform::Noted(rc, path);
  }
  file->fd_ = fd;
  file->path_ = path;
  return platform::Noted(kOk, path);
}

int File::AdoptRegular(int fd, const std::string& path, File* file) {
  if (fd < 0) return platform::Noted(LastError(), path);
  if (const int rc = RefuseAllButRegularFiles(fd); rc != kOk) {
    ::close(fd);
    return platform::Noted(rc, path);
  }
  file->fd_ = fd;
  file->path_ = path;
  return platform::Noted(kOk, path);
}

int File::OpenExisting(const std::string& path, OpenMode mode, File* file, Links links) {
  *file = File();
  // O_NONBLOCK: opening a FIFO for reading would wait for a writer.
  return AdoptRegular(OpenRefusingLinks(path, OpenFlags(mode) | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, links),
                      path, file);
}

int File::Create(const std::string& path, File* file) {
  *file = File();
  return Adopt(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666), path, file);
}

int File::CreateNew(const std::string& path, File* file) {
  *file = File();
  // O_EXCL fails on any existing entry, a symlink included, whatever it
  // points to; O_NOFOLLOW says the same for a reader of this line.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0 && errno == EEXIST) return platform::Noted(kFileExists, path);
  return Adopt(fd, path, file);
}

int File::OpenForAppend(const std::string& path, File* file, Links links) {
  *file = File();
  return AdoptRegular(OpenRefusingLinks(path, O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, links),
                      path, file);
}

int File::OpenForAppendOrCreate(const std::string& path, File* file, bool* created, Links links) {
  *file = File();
  *created = false;
  // O_EXCL decides which of two processes created the file; the other one
  // appends to it. It never follows a symlink either.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd >= 0) {
    *created = true;
    return Adopt(fd, path, file);
  }
  if (errno != EEXIST) return platform::Noted(LastError(), path);
  if (links == Links::kRefuse) {
    return AdoptRegular(
        OpenRefusingLinks(path, O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, links), path, file);
  }
  return Adopt(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC), path, file);
}

int File::Read(void* data, std::size_t size, std::size_t* got) {
  *got = 0;
  if (fd_ < 0) return Noted(kFileNotOpen);
  auto* out = static_cast<char*>(data);
  while (*got < size) {
    const ssize_t n = ::read(fd_, out + *got, size - *got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Noted(LastError(IoKind::kRead));
    }
    if (n == 0) break;
    *got += static_cast<std::size_t>(n);
  }
  return Noted(kOk);
}

int File::ReadExact(void* data, std::size_t size) {
  std::size_t got = 0;
  if (const int rc = Read(data, size, &got); rc != kOk) return rc;
  return Noted(got == size ? kOk : kDiskReadError);
}

int File::Write(const void* data, std::size_t size) {
  if (fd_ < 0) return Noted(kFileNotOpen);
  const auto* in = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd_, in + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Noted(LastError(IoKind::kWrite));
    }
    if (n == 0) return Noted(kDiskWriteError);
    done += static_cast<std::size_t>(n);
  }
  return Noted(kOk);
}

int File::Seek(std::int64_t offset) {
  if (fd_ < 0) return Noted(kFileNotOpen);
  if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return Noted(LastError());
  return Noted(kOk);
}

int File::Position(std::int64_t* offset) const {
  *offset = 0;
  if (fd_ < 0) return Noted(kFileNotOpen);
  const off_t pos = ::lseek(fd_, 0, SEEK_CUR);
  if (pos < 0) return Noted(LastError());
  *offset = pos;
  return Noted(kOk);
}

int File::Size(std::int64_t* size) const {
  *size = 0;
  if (fd_ < 0) return Noted(kFileNotOpen);
  struct stat st {};
  if (fstat(fd_, &st) != 0) return Noted(LastError());
  *size = st.st_size;
  return Noted(kOk);
}

int File::GetTime(PackedTime* time) const {
  *time = 0;
  if (fd_ < 0) return Noted(kFileNotOpen);
  struct stat st {};
  if (fstat(fd_, &st) != 0) return Noted(LastError());
  *time = PackedLocalTime(st.st_mtim.tv_sec);
  return Noted(kOk);
}

int File::SetTime(PackedTime time) {
  if (fd_ < 0) return Noted(kFileNotOpen);
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = UnixFromPacked(time);
  times[1].tv_nsec = 0;
  if (futimens(fd_, times) != 0) return Noted(LastError());
  return Noted(kOk);
}

int File::Truncate(std::int64_t size) {
  if (fd_ < 0) return Noted(kFileNotOpen);
  while (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
    if (errno != EINTR) return Noted(LastError(IoKind::kWrite));
  }
  return Noted(kOk);
}

int File::Version(EntryVersion* version) const {
  *version = EntryVersion{};
  if (fd_ < 0) return Noted(kFileNotOpen);
  struct stat st {};
  if (fstat(fd_, &st) != 0) return Noted(LastError());
  *version = VersionFromStat(st);
  return Noted(kOk);
}

int File::Sync() {
  if (fd_ < 0) return Noted(kFileNotOpen);
  // fsync, not fdatasync: the file time is part of what must survive (a
  // kept copy or a list is known by its time).
  if (fsync(fd_) != 0) return Noted(LastError(IoKind::kWrite));
  return Noted(kOk);
}

void File::StartWriteBack() {
  // Offset 0 with length 0 means from the start through to the end of the file.
  if (fd_ >= 0) (void)sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
}

int File::Close() {
  if (fd_ < 0) return Noted(kOk);
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0 && errno != EINTR) return Noted(LastError(IoKind::kWrite));
  return Noted(kOk);
}

bool FileExists(const std::string& path) {
  struct stat st {};
  // stat follows symlinks, so one that leads nowhere counts as missing here, while EntryKindOf
  // reports it as kSymlink.
  return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

EntryKind EntryKindOf(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return EntryKind::kMissing;
  if (S_ISREG(st.st_mode)) return EntryKind::kFile;
  if (S_ISDIR(st.st_mode)) return EntryKind::kDirectory;
  if (S_ISLNK(st.st_mode)) return EntryKind::kSymlink;
  return EntryKind::kOther;
}

bool IsRegularFile(const std::string& path) { return EntryKindOf(path) == EntryKind::kFile; }

std::optional<PackedTime> RegularFileTime(const std::string& path) {
  PackedTime time = 0;
  if (!IsRegularFile(path) || GetFileTime(path, &time) != kOk) return std::nullopt;
  return time;
}

std::optional<EntryVersion> VersionOf(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return std::nullopt;
  return VersionFromStat(st);
}

// access checks the real user and group, not the effective ones.
bool MayWriteIn(const std::string& path) { return access(path.c_str(), W_OK | X_OK) == 0; }

bool SameDirectory(const std::string& a, const std::string& b) {
  struct stat st_a {};
  // Inode numbers are unique only within one device, so both must match. Once they do, the two
  // paths are the same object and one directory test is enough.
  struct stat st_b {};
  // An empty directory is the root, as JoinPath("", name) gives "/name".
  return stat(a.empty() ? "/" : a.c_str(), &st_a) == 0 && stat(b.empty() ? "/" : b.c_str(), &st_b) == 0 &&
         S_ISDIR(st_a.st_mode) && st_a.st_dev == st_b.st_dev && st_a.st_ino == st_b.st_ino;
}

namespace {

// The absolute path of `path` with every symlink resolved; empty when it
// cannot be resolved.
std::string ResolvedPath(const std::string& path) {
  char* resolved = realpath(path.empty() ? "/" : path.c_str(), nullptr);
  if (resolved == nullptr) return "";
  std::string result(resolved);
  free(resolved);
  return result;
}

}  // namespace

bool IsSameOrInside(const std::string& inner, const std::string& outer) {
  const std::string in = ResolvedPath(inner);
  const std::string out = ResolvedPath(outer);
  if (in.empty() || out.empty()) return false;
  return in == out || out == "/" || in.starts_with(out + "/");
}

bool IsNotFound(int error_number) { return error_number == kFileNotFound || error_number == kPathNotFound; }

int GetFileTime(const std::string& path, PackedTime* time) {
  *time = 0;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return Noted(LastError(), path);
  *time = PackedLocalTime(st.st_mtim.tv_sec);
  return Noted(kOk, path);
}

int EraseFile(const std::string& path) {
  return Noted(::unlink(path.c_str()) == 0 ? kOk : LastError(), path);
}

int RenameFile(const std::string& from, const std::string& to) {
  return Noted(::rename(from.c_str(), to.c_str()) == 0 ? kOk : LastError(IoKind::kWrite), from + " -> " + to);
}

int SyncDirectory(const std::string& directory) {
  const int fd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Noted(LastError(), directory);
  int rc = fsync(fd) == 0 ? kOk : LastError(IoKind::kWrite);
  if (::close(fd) != 0 && errno != EINTR && rc == kOk) rc = LastError(IoKind::kWrite);
  return Noted(rc, directory);
}

int MakeDirectory(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) == 0) return Noted(kOk, path);
  return Noted(errno == EEXIST ? kFileExists : LastError(IoKind::kWrite), path);
}

int RemoveDirectory(const std::string& path) {
  return Noted(::rmdir(path.c_str()) == 0 ? kOk : LastError(), path);
}

FailedOperation LastFailedOperation() { return last_failure; }

}  // namespace kob::platform
