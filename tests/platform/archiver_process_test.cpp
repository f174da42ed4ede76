#include "platform/archiver_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <sstream>
#include <string>

#include "platform/error_number.h"
#include "platform/run_lock.h"
#include "platform/write_confinement.h"
#include "test_util.h"

namespace kob::platform {
namespace {

using testing::Exists, testing::HasSubstr, testing::ReadFile, testing::ScopedTempDir, testing::WriteFile;

// True once `pid` has ended; a zombie nobody has reaped yet has ended too.
bool Ended(int pid) {
  if (kill(pid, 0) != 0) return errno == ESRCH;
  return ReadFile("/proc/" + std::to_string(pid) + "/stat").find(") Z") != std::string::npos;
}

// Waits up to two seconds for `pid` to end; kills it when it does not.
bool EndsSoon(int pid) {
  for (int i = 0; i < 200; ++i) {
    if (Ended(pid)) return true;
    usleep(10000);
  }
  kill(pid, SIGKILL);
  return false;
}

bool WaitForFile(const std::string& path) {
  for (int i = 0; i < 2000 && !Exists(path); ++i) usleep(5000);
  return Exists(path);
}

int PidIn(const std::string& path) {
  int pid = 0;
  std::istringstream(ReadFile(path)) >> pid;
  return pid;
}

TEST(RunArchiverProcessTest, GivesTheStatusOrTheStartError) {
  ScopedTempDir dir;
  struct Case {
    const char* command;
    int status;
  };
  for (const Case& c : {Case{"exit 0", 0}, Case{"exit 3", 3}, Case{"kill -9 $$", 128 + 9}}) {
    const CommandResult result = RunArchiverProcess("/bin/sh", c.command);
    EXPECT_EQ(result.start_error, kOk) << c.command;
    EXPECT_EQ(result.exit_status, c.status) << c.command;
    EXPECT_FALSE(result.over_limit);
  }
  WriteFile(dir.Path("sh"), "#!/bin/sh\n");
  chmod(dir.Path("sh").c_str(), 0644);
  EXPECT_EQ(RunArchiverProcess(dir.Path("missing"), "exit 0").start_error, kFileNotFound);
  EXPECT_EQ(RunArchiverProcess(dir.Path("sh"), "exit 0").start_error, kAccessDenied);
  EXPECT_EQ(RunArchiverProcess("/bin/sh", "exit 0", {dir.Path("missing"), -1}).start_error,
            WriteConfinementVersion() > 0 ? kFileNotFound : kOk)
      << "a directory that cannot be confined to";
}

// What the command leaves running is ended with it: nothing of it may
// write on while the run looks at what it wrote. Safeguard: the watcher
// kills its group once the command processor has ended.
TEST(RunArchiverProcessTest, NothingTheCommandStartedOutlivesTheCall) {
  ScopedTempDir dir;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(RunArchiverProcess("/bin/sh", "sleep 30 & echo $! > " + dir.Path("pid")).start_error, kOk);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  const int sleeper = PidIn(dir.Path("pid"));
  ASSERT_GT(sleeper, 0);
  EXPECT_TRUE(Ended(sleeper)) << "it is gone when the call returns";
}

// The run, a child of the test here, is killed while its archiver works:
// the archiver's whole group ends at once, and holds the run lock until
// then. Safeguards: the watcher's signal when its parent dies, and the
// lock passed on to the command.
TEST(RunArchiverProcessTest, TheArchiverEndsWithTheRunAndHoldsItsLockTillThen) {
  ScopedTempDir dir;
  const std::string lock_path = dir.Path("KOB.LCK");
  const pid_t run = fork();
  if (run == 0) {
    RunLock lock;
    if (RunLock::TryLock(lock_path, &lock) != kOk || !lock.held()) _exit(2);
    (void)RunArchiverProcess("/bin/sh", "ls -l /proc/$$/fd > " + dir.Path("fds") + "; sleep 30 & echo $! > " +
                                            dir.Path("pid") + "; wait");
    _exit(0);
  }
  ASSERT_TRUE(WaitForFile(dir.Path("pid")));
  usleep(50000);  // the pid is written
  EXPECT_THAT(ReadFile(dir.Path("fds")), HasSubstr(lock_path)) << "the command holds the lock";
  const int sleeper = PidIn(dir.Path("pid"));
  ASSERT_GT(sleeper, 0);
  kill(run, SIGKILL);
  waitpid(run, nullptr, 0);
  EXPECT_TRUE(EndsSoon(sleeper)) << "the archiver lives on after the run";
  // The group's processes end one by one; the lock is free once the last
  // of them has, a moment after the sleeper on a loaded machine.
  RunLock next;
  for (int i = 0; i < 200 && !next.held(); ++i) {
    ASSERT_EQ(RunLock::TryLock(lock_path, &next), kOk);
    if (!next.held()) usleep(10000);
  }
  EXPECT_TRUE(next.held()) << "the lock is free once the archiver is gone";
}

// Reading and running programs stay allowed everywhere; writing only below
// the directory, and to /dev/null.
TEST(RunArchiverProcessTest, AConfinedCommandWritesOnlyInItsDirectory) {
  if (WriteConfinementVersion() == 0) GTEST_SKIP() << "the kernel offers no Landlock";
  ScopedTempDir dir;
  testing::MakeDirectory(dir.Path("work"));
  WriteFile(dir.Path("outside"), "outside");
  const std::string work = dir.Path("work");
  const CommandResult result = RunArchiverProcess(
      "/bin/sh",
      "cd " + work +
          " && cat ../outside > copy && mkdir sub && echo x > sub/file && ln -s ../outside link && "
          "echo quiet > /dev/null && rm copy; echo x > ../made; echo x >> ../outside; ln -s x ../link; "
          "mkdir ../dir; rm ../outside; mv sub ../sub; echo ok > done",
      {work, -1});
  EXPECT_EQ(result.start_error, kOk);
  EXPECT_EQ(ReadFile(dir.Path("work/done")), "ok\n");
  EXPECT_EQ(ReadFile(dir.Path("work/sub/file")), "x\n");
  EXPECT_FALSE(Exists(dir.Path("work/copy")));
  EXPECT_EQ(ReadFile(dir.Path("outside")), "outside");
  for (const char* name : {"made", "link", "dir", "sub"}) EXPECT_FALSE(Exists(dir.Path(name))) << name;
}

// A bomb: what the command writes is measured while it writes, and it is
// stopped at once beyond the bound. Safeguard: the measure while it runs
// (after its end, the disk would be full already).
TEST(RunArchiverProcessTest, ACommandThatWritesBeyondItsBoundIsStopped) {
  ScopedTempDir dir;
  testing::MakeDirectory(dir.Path("work"));
  const std::string work = dir.Path("work");
  const auto start = std::chrono::steady_clock::now();
  const CommandResult over = RunArchiverProcess(
      "/bin/sh", "cd " + work + " && while :; do head -c 1048576 /dev/zero >> big; done", {work, 4 << 20});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_TRUE(over.over_limit);
  struct stat st {};
  ASSERT_EQ(stat(dir.Path("work/big").c_str(), &st), 0);
  EXPECT_LT(st.st_size, 64 << 20) << "stopped soon after the bound";

  testing::MakeDirectory(dir.Path("other"));
  const CommandResult within = RunArchiverProcess(
      "/bin/sh", "head -c 100000 /dev/zero > " + dir.Path("other/small"), {dir.Path("other"), 4 << 20});
  EXPECT_FALSE(within.over_limit);
  EXPECT_EQ(within.exit_status, 0);
}

}  // namespace
}  // namespace kob::platform
