// The lock that keeps two runs off one program directory at the same time.
//
// A run takes the lock on its lock file before it touches any of its files
// and holds it to its end. The lock is advisory: only other runs of the
// program look at it. The system releases it when the last process that
// holds it ends, in whatever way: the run itself, and the archivers it
// starts (archiver_process.h), which hold it too, so that a killed run's
// archiver keeps the next run from starting beside it. The after-make
// command does not hold it.
#pragma once

#include <string>

namespace kob::platform {

// A move-only handle of a taken lock; it releases the lock when destroyed.
class RunLock {
 public:
  RunLock() = default;
  ~RunLock();
  RunLock(RunLock&& other) noexcept;
  RunLock& operator=(RunLock&& other) noexcept;
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

  // Tries to take the lock on the file at `path` without waiting; creates the
  // file, empty, when it is missing (it is never removed). Returns kOk when
  // the attempt could be made: then *lock holds the lock, or is not held()
  // when another process holds it. Otherwise returns the error number of the
  // failed create, open or lock, and *lock is not held().
  [[nodiscard]] static int TryLock(const std::string& path, RunLock* lock);

  bool held() const { return fd_ >= 0; }

  // The lock that this process holds now, for the archivers to inherit
  // (archiver_process.cpp); -1 while it holds none.
  static int HeldDescriptor();

  // Releases the lock; releasing a lock that is not held does nothing.
  void Release();

  // Releases the lock as Release does and returns the error number of the
  // close of the lock file, so that a run that ends well can report it.
  [[nodiscard]] int Unlock();

 private:
  int fd_ = -1;
};

}  // namespace kob::platform
