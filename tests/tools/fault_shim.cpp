// A fault injector loaded into kob with LD_PRELOAD: it fails the Nth call of
// one kind of file operation with a chosen errno, or kills kob right before
// it, so that tests can see what kob leaves behind when the disk fails or
// the run dies at any moment.
//
// Environment, read and removed (with LD_PRELOAD) by the constructor, so
// that the shell and the archivers kob starts run unhindered:
//   KOB_FAULT_KIND   write, read, fsync, close, rename, unlink, open, futimens
//   KOB_FAULT_N      the call to fail, counted from 1; 0 or unset: count only
//   KOB_FAULT_ERRNO  EIO (default) or ENOSPC
//   KOB_FAULT_PATH   when set, calls by path (open, rename, unlink,
//                    utimensat) count only when their path, or a rename's
//                    target, contains this text; calls by descriptor never
//   KOB_FAULT_COUNT  a file that gets "<calls> <injected>" at exit: how many
//                    calls of the kind were seen, and 1 when one was failed
//   KOB_FAULT_KILL   when set, the chosen call is not failed: kob kills
//                    itself with SIGKILL right before it, as a kill -9 at
//                    that moment would leave its files
//
// Only calls on descriptors above 2 count (and calls by path), so that the
// screen and standard error stay usable for the report of the failure.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

enum Kind { kNone, kWrite, kRead, kFsync, kClose, kRename, kUnlink, kOpen, kFutimens };

Kind chosen = kNone;
long fail_at = 0;
int fail_errno = EIO;
bool kill_instead = false;
long calls = 0;
int injected = 0;
char count_path[4096];
char path_filter[4096];

Kind KindOf(const char* name) {
  static const struct {
    const char* name;
    Kind kind;
  } kinds[] = {{"write", kWrite},   {"read", kRead},     {"fsync", kFsync}, {"close", kClose},
               {"rename", kRename}, {"unlink", kUnlink}, {"open", kOpen},   {"futimens", kFutimens}};
  for (const auto& k : kinds) {
    if (name != nullptr && strcmp(name, k.name) == 0) return k.kind;
  }
  return kNone;
}

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// True when this call of `kind` is the one to fail; errno is then set.
bool Fail(Kind kind) {
  if (kind != chosen) return false;
  ++calls;
  if (calls != fail_at) return false;
  if (kill_instead) raise(SIGKILL);
  injected = 1;
  errno = fail_errno;
  return true;
}

bool FailFd(Kind kind, int fd) { return fd > 2 && path_filter[0] == '\0' && Fail(kind); }

bool FailPath(Kind kind, const char* path) {
  return (path_filter[0] == '\0' || (path != nullptr && strstr(path, path_filter) != nullptr)) && Fail(kind);
}

__attribute__((constructor)) void Start() {
  chosen = KindOf(getenv("KOB_FAULT_KIND"));
  if (const char* n = getenv("KOB_FAULT_N")) fail_at = strtol(n, nullptr, 10);
  if (const char* e = getenv("KOB_FAULT_ERRNO")) fail_errno = strcmp(e, "ENOSPC") == 0 ? ENOSPC : EIO;
  if (const char* c = getenv("KOB_FAULT_COUNT")) snprintf(count_path, sizeof count_path, "%s", c);
  if (const char* p = getenv("KOB_FAULT_PATH")) snprintf(path_filter, sizeof path_filter, "%s", p);
  kill_instead = getenv("KOB_FAULT_KILL") != nullptr;
  static const char* const names[] = {"KOB_FAULT_KIND",  "KOB_FAULT_N",    "KOB_FAULT_ERRNO",
                                      "KOB_FAULT_COUNT", "KOB_FAULT_PATH", "KOB_FAULT_KILL",
                                      "LD_PRELOAD"};
  for (const char* name : names) unsetenv(name);
}

__attribute__((destructor)) void Stop() {
  if (count_path[0] == '\0') return;
  chosen = kNone;  // the report's own calls do not count
  const int fd = Next<int (*)(const char*, int, ...)>("open")(count_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  char text[64];
  const int size = snprintf(text, sizeof text, "%ld %d\n", calls, injected);
  (void)!Next<ssize_t (*)(int, const void*, size_t)>("write")(fd, text, static_cast<size_t>(size));
  Next<int (*)(int)>("close")(fd);
}

mode_t ModeOf(int flags, va_list* args) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(*args, int))
                                                                    : 0;
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* data, size_t size) {
  if (FailFd(kWrite, fd)) return -1;
  return Next<ssize_t (*)(int, const void*, size_t)>("write")(fd, data, size);
}

ssize_t pwrite64(int fd, const void* data, size_t size, off64_t offset) {
  if (FailFd(kWrite, fd)) return -1;
  return Next<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64")(fd, data, size, offset);
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
  if (FailFd(kWrite, fd)) return -1;
  return Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite")(fd, data, size, offset);
}

ssize_t read(int fd, void* data, size_t size) {
  if (FailFd(kRead, fd)) return -1;
  return Next<ssize_t (*)(int, void*, size_t)>("read")(fd, data, size);
}

ssize_t __read_chk(int fd, void* data, size_t size, size_t) { return read(fd, data, size); }

ssize_t pread64(int fd, void* data, size_t size, off64_t offset) {
  if (FailFd(kRead, fd)) return -1;
  return Next<ssize_t (*)(int, void*, size_t, off64_t)>("pread64")(fd, data, size, offset);
}

ssize_t pread(int fd, void* data, size_t size, off_t offset) {
  if (FailFd(kRead, fd)) return -1;
  return Next<ssize_t (*)(int, void*, size_t, off_t)>("pread")(fd, data, size, offset);
}

int fsync(int fd) {
  if (FailFd(kFsync, fd)) return -1;
  return Next<int (*)(int)>("fsync")(fd);
}

int fdatasync(int fd) {
  if (FailFd(kFsync, fd)) return -1;
  return Next<int (*)(int)>("fdatasync")(fd);
}

// Like Linux: the descriptor is closed even when close reports an error.
int close(int fd) {
  const bool fail = FailFd(kClose, fd);
  const int saved = errno;
  const int rc = Next<int (*)(int)>("close")(fd);
  if (!fail) return rc;
  errno = saved;
  return -1;
}

int rename(const char* from, const char* to) {
  if (FailPath(kRename, to)) return -1;
  return Next<int (*)(const char*, const char*)>("rename")(from, to);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  if (FailPath(kRename, to)) return -1;
  return Next<int (*)(int, const char*, int, const char*)>("renameat")(from_dir, from, to_dir, to);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
  if (FailPath(kRename, to)) return -1;
  return Next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2")(from_dir, from, to_dir, to,
                                                                                  flags);
}

int unlink(const char* path) {
  if (FailPath(kUnlink, path)) return -1;
  return Next<int (*)(const char*)>("unlink")(path);
}

int unlinkat(int dir, const char* path, int flags) {
  if (FailPath(kUnlink, path)) return -1;
  return Next<int (*)(int, const char*, int)>("unlinkat")(dir, path, flags);
}

int remove(const char* path) {
  if (FailPath(kUnlink, path)) return -1;
  return Next<int (*)(const char*)>("remove")(path);
}

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, &args);
  va_end(args);
  if (FailPath(kOpen, path)) return -1;
  return Next<int (*)(const char*, int, ...)>("open")(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, &args);
  va_end(args);
  if (FailPath(kOpen, path)) return -1;
  return Next<int (*)(const char*, int, ...)>("open64")(path, flags, mode);
}

int __open_2(const char* path, int flags) { return open(path, flags); }
int __open64_2(const char* path, int flags) { return open64(path, flags); }

int openat(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, &args);
  va_end(args);
  if (FailPath(kOpen, path)) return -1;
  return Next<int (*)(int, const char*, int, ...)>("openat")(dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, &args);
  va_end(args);
  if (FailPath(kOpen, path)) return -1;
  return Next<int (*)(int, const char*, int, ...)>("openat64")(dir, path, flags, mode);
}

int __openat_2(int dir, const char* path, int flags) { return openat(dir, path, flags); }

int creat(const char* path, mode_t mode) {
  if (FailPath(kOpen, path)) return -1;
  return Next<int (*)(const char*, mode_t)>("creat")(path, mode);
}

int futimens(int fd, const struct timespec times[2]) {
  if (FailFd(kFutimens, fd)) return -1;
  return Next<int (*)(int, const struct timespec*)>("futimens")(fd, times);
}

int utimensat(int dir, const char* path, const struct timespec times[2], int flags) {
  if (FailPath(kFutimens, path)) return -1;
  return Next<int (*)(int, const char*, const struct timespec*, int)>("utimensat")(dir, path, times, flags);
}

}  // extern "C"
