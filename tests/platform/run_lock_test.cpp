/*
 * Tests RunLock, an exclusive lock on a file, within one process and across processes. TryLock
 * returns kOk both when it takes the lock and when another handle has it, so the tests ask held()
 * for the outcome; an error number means the file could not be opened. The fixture gives each test
 * a lock path in a scratch directory. Child processes act as a rival holder or as a started
 * program, and pipes instead of sleeps tell the parent when they are ready.
 */
#include "platform/run_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "platform/error_number.h"
#include "test_util.h"

namespace kob::platform {
namespace {

using testing::Exists, testing::ScopedTempDir;

// A child process that takes the lock at `path`, tells so through a pipe and
// then waits to be killed.
pid_t ChildHoldingTheLock(const std::string& path) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    RunLock lock;
    const char held = RunLock::TryLock(path, &lock) == kOk && lock.held() ? 'y' : 'n';
    if (write(ready[1], &held, 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  // With the parent's copy closed, a child that dies before its write makes the read return 0
  // instead of blocking forever.
  close(ready[1]);
  char held = 'n';
  if (read(ready[0], &held, 1) != 1 || held != 'y') {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(ready[0]);
    return -1;
  }
  close(ready[0]);
  return pid;
}

void KillAndWait(pid_t pid) {
  kill(pid, SIGKILL);
  // Once the child is reaped its descriptors are closed, so the caller's next TryLock cannot race
  // with its exit.
  waitpid(pid, nullptr, 0);
}

class RunLockTest : public ::testing::Test {
 protected:
  ScopedTempDir dir_;
  // Members are initialised in declaration order, so dir_ has to stay above path_.
  const std::string path_ = dir_.Path("KOB.LCK");
};

TEST_F(RunLockTest, CreatesTheFileAndKeepsItAfterRelease) {
  RunLock lock;
  ASSERT_EQ(RunLock::TryLock(path_, &lock), kOk);
  EXPECT_TRUE(lock.held());
  EXPECT_EQ(kob::testing::ReadFile(path_), "");
  lock.Release();
  EXPECT_FALSE(lock.held());
  EXPECT_TRUE(Exists(path_));
}

TEST_F(RunLockTest, SecondTakerFindsItHeldUntilTheFirstLetsGo) {
  RunLock first;
  ASSERT_EQ(RunLock::TryLock(path_, &first), kOk);
  ASSERT_TRUE(first.held());
  RunLock second;
  EXPECT_EQ(RunLock::TryLock(path_, &second), kOk);
  EXPECT_FALSE(second.held());

  RunLock moved = std::move(first);
  EXPECT_FALSE(first.held());
  EXPECT_TRUE(moved.held());
  EXPECT_EQ(RunLock::TryLock(path_, &second), kOk);
  EXPECT_FALSE(second.held()) << "a moved handle keeps the lock";

  { RunLock gone = std::move(moved); }
  EXPECT_EQ(RunLock::TryLock(path_, &second), kOk);
  EXPECT_TRUE(second.held()) << "the destructor released it";
}

TEST_F(RunLockTest, AKilledHolderReleasesTheLock) {
  const pid_t holder = ChildHoldingTheLock(path_);
  ASSERT_GT(holder, 0);
  RunLock lock;
  EXPECT_EQ(RunLock::TryLock(path_, &lock), kOk);
  EXPECT_FALSE(lock.held());
  KillAndWait(holder);
  EXPECT_EQ(RunLock::TryLock(path_, &lock), kOk);
  EXPECT_TRUE(lock.held());
}

TEST_F(RunLockTest, ProgramsStartedWhileItIsHeldDoNotKeepIt) {
  RunLock lock;
  ASSERT_EQ(RunLock::TryLock(path_, &lock), kOk);
  // The pipe's write end closes at the exec; until then the child still has
  // every descriptor of the parent.
  int exec_done[2];
  ASSERT_EQ(pipe2(exec_done, O_CLOEXEC), 0);
  const pid_t child = fork();
  if (child == 0) {
    // The sleep outlasts the checks below, so a lock descriptor that survived the exec would still
    // be open when `again` tries.
    execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(child, 0);
  // The parent's write end must go first: the read returns 0 only when no write end is left, which
  // is once the exec has closed the child's.
  close(exec_done[1]);
  char ignored;
  ASSERT_EQ(read(exec_done[0], &ignored, 1), 0);
  close(exec_done[0]);
  lock.Release();
  RunLock again;
  EXPECT_EQ(RunLock::TryLock(path_, &again), kOk);
  EXPECT_TRUE(again.held()) << "the started program inherited the lock";
  KillAndWait(child);
}

TEST_F(RunLockTest, ALockFileThatCannotBeOpenedGivesItsErrorNumber) {
  const struct {
    const char* what;
    std::string path;
    int error;
  } cases[] = {
      {"missing directory", dir_.Path("missing/KOB.LCK"), kFileNotFound},
      {"a directory", dir_.path(), kAccessDenied},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunLock lock;
    EXPECT_EQ(RunLock::TryLock(c.path, &lock), c.error);
    EXPECT_FALSE(lock.held());
  }
}

}  // namespace
}  // namespace kob::platform
