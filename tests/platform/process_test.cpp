#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <sstream>

#include "platform/error_number.h"
#include "test_util.h"

namespace kob::platform {
namespace {

using testing::ReadFile, testing::ScopedTempDir, testing::WriteFile;

TEST(RunCommandProcessorTest, RunsTheCommandAndWaitsForIt) {
  ScopedTempDir dir;
  const std::string out = dir.Path("out");
  ASSERT_EQ(RunCommandProcessor("/bin/sh", "sleep 0.2; echo done > '" + out + "'").start_error, kOk);
  EXPECT_EQ(ReadFile(out), "done\n");
}

TEST(RunCommandProcessorTest, TheCommandsExitStatusComesBackBesideTheStartResult) {
  struct Case {
    const char* command;
    int status;
  };
  const Case cases[] = {
      {"exit 0", 0}, {"exit 3", 3}, {"exit 255", 255}, {"kill -9 $$", 128 + 9}, {"kill -TERM $$", 128 + 15}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const CommandResult result = RunCommandProcessor("/bin/sh", c.command);
    EXPECT_EQ(result.start_error, kOk);  // the shell started and ended: no start error
    EXPECT_EQ(result.exit_status, c.status);
  }
}

TEST(RunCommandProcessorTest, TheProcessorIsSearchedOnThePath) {
  EXPECT_EQ(RunCommandProcessor("sh", "exit 0").start_error, kOk);
}

TEST(RunCommandProcessorTest, AFailedStartGivesItsErrorNumber) {
  ScopedTempDir dir;
  const std::string not_executable = dir.Path("sh");
  WriteFile(not_executable, "#!/bin/sh\n");
  chmod(not_executable.c_str(), 0644);
  EXPECT_EQ(RunCommandProcessor(dir.Path("missing-shell"), "exit 0").start_error, kFileNotFound);
  // A search on PATH reports EACCES when some directory of it may not be
  // read; search only where everyone may.
  const std::string path = GetEnvironment("PATH").value_or("");
  setenv("PATH", "/usr/bin:/bin", 1);
  EXPECT_EQ(RunCommandProcessor("kob-no-such-shell", "exit 0").start_error, kFileNotFound);
  setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(RunCommandProcessor("", "exit 0").start_error, kFileNotFound);
  EXPECT_EQ(RunCommandProcessor(not_executable, "exit 0").start_error, kAccessDenied);
}

TEST(CommandProcessorTest, IsComspecOrTheSystemShell) {
  const std::optional<std::string> saved = GetEnvironment("COMSPEC");
  setenv("COMSPEC", "/bin/bash", 1);
  EXPECT_EQ(CommandProcessor(), "/bin/bash");
  setenv("COMSPEC", "", 1);
  EXPECT_EQ(CommandProcessor(), "/bin/sh");
  unsetenv("COMSPEC");
  EXPECT_EQ(CommandProcessor(), "/bin/sh");
  if (saved) setenv("COMSPEC", saved->c_str(), 1);
}

TEST(ProgramFoundTest, FindsWhatASpawnWouldStart) {
  ScopedTempDir dir;
  const std::string tool = dir.Path("kob-test-tool");
  WriteFile(tool, "#!/bin/sh\n");
  chmod(tool.c_str(), 0755);
  const std::string not_executable = dir.Path("kob-test-data");
  WriteFile(not_executable, "data\n");
  chmod(not_executable.c_str(), 0644);
  testing::MakeDirectory(dir.Path("kob-test-dir"));
  const std::string path = GetEnvironment("PATH").value_or("");
  setenv("PATH", ("/usr/bin:/bin:" + dir.path()).c_str(), 1);
  EXPECT_TRUE(ProgramFound("sh"));
  EXPECT_TRUE(ProgramFound("/bin/sh"));
  EXPECT_TRUE(ProgramFound("kob-test-tool"));  // in the last directory of PATH
  EXPECT_TRUE(ProgramFound(tool));
  EXPECT_FALSE(ProgramFound("kob-no-such-tool"));
  EXPECT_FALSE(ProgramFound("kob-test-data"));  // not executable
  EXPECT_FALSE(ProgramFound(not_executable));
  EXPECT_FALSE(ProgramFound("kob-test-dir"));  // a directory
  EXPECT_FALSE(ProgramFound(dir.Path("missing")));
  EXPECT_FALSE(ProgramFound(""));
  setenv("PATH", path.c_str(), 1);
}

TEST(RunCommandProcessorTest, TheChildGetsTheEnvironment) {
  ScopedTempDir dir;
  setenv("KOB_PROCESS_TEST", "it's here", 1);
  ASSERT_EQ(
      RunCommandProcessor("/bin/sh", "printf %s \"$KOB_PROCESS_TEST\" > " + dir.Path("out")).start_error,
      kOk);
  unsetenv("KOB_PROCESS_TEST");
  EXPECT_EQ(ReadFile(dir.Path("out")), "it's here");
}

// A stop signal must reach the archiver and everything it started, and
// nothing else: the command processor leads a process group of its own.
TEST(RunCommandProcessorTest, TheCommandRunsInAProcessGroupOfItsOwn) {
  ScopedTempDir dir;
  ASSERT_EQ(RunCommandProcessor("/bin/sh", "echo $$ $(ps -o pgid= -p $$) > " + dir.Path("out")).start_error,
            kOk);
  int shell = 0;
  int group = 0;
  std::istringstream(ReadFile(dir.Path("out"))) >> shell >> group;
  EXPECT_GT(shell, 0);
  EXPECT_EQ(group, shell);
  EXPECT_NE(group, getpgrp());
}

// In a child of the test, as kob runs: InitProcess, then a command that
// signals its parent. `command` gets the path of a scratch file as $1.
// Exits 0 when the wait ended within `limit_seconds` and the signal was
// recorded, 1 otherwise.
[[noreturn]] void StopWhileRunning(const std::string& command, const std::string& scratch, int signal_number,
                                   int limit_seconds) {
  InitProcess();
  const std::time_t start = std::time(nullptr);
  const int rc = RunCommandProcessor("/bin/sh", "set -- '" + scratch + "'; " + command).start_error;
  const bool in_time = std::time(nullptr) - start <= limit_seconds;
  _exit(rc == kOk && in_time && StopSignal() == signal_number ? 0 : 1);
}

bool Alive(pid_t pid) { return kill(pid, 0) == 0; }

// A stop signal while an archiver runs ends the archiver's whole group
// (SIGTERM, then SIGKILL for what ignores it) and the wait; the run sees
// the signal. Safeguards: the process group, the handler's SIGTERM to it,
// the grace period, the SIGKILL of what is left.
TEST(StopSignalTest, AStopSignalEndsTheCommandsGroupAndTheWait) {
  ScopedTempDir dir;
  const struct {
    const char* what;
    std::string command;
    int signal_number;
    int limit_seconds;
  } cases[] = {
      {"a command that ends on SIGTERM", "sleep 30 & echo $! > \"$1\"; kill -TERM $PPID; wait", SIGTERM, 2},
      {"SIGINT", "sleep 30 & echo $! > \"$1\"; kill -INT $PPID; wait", SIGINT, 2},
      {"SIGHUP", "sleep 30 & echo $! > \"$1\"; kill -HUP $PPID; wait", SIGHUP, 2},
      {"a command that ignores SIGTERM", "trap '' TERM; sleep 30 & echo $! > \"$1\"; kill -TERM $PPID; wait",
       SIGTERM, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string pid_file = dir.Path("sleeper");
    testing::EraseIfExists(pid_file);
    EXPECT_EXIT(StopWhileRunning(c.command, pid_file, c.signal_number, c.limit_seconds),
                ::testing::ExitedWithCode(0), "");
    int sleeper = 0;
    std::istringstream(ReadFile(pid_file)) >> sleeper;
    ASSERT_GT(sleeper, 0);
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i) {
      gone = !Alive(sleeper) ||
             ReadFile("/proc/" + std::to_string(sleeper) + "/stat").find(") Z") != std::string::npos;
      if (!gone) usleep(10000);
    }
    EXPECT_TRUE(gone) << "the command's own child lives on";
    if (!gone) kill(sleeper, SIGKILL);
  }
}

TEST(StopSignalTest, OnlyTheFirstStopSignalIsCaughtASecondEndsTheProcess) {
  EXPECT_EXIT(
      {
        InitProcess();
        raise(SIGTERM);
        if (StopSignal() != SIGTERM) _exit(3);
        raise(SIGINT);
        _exit(4);
      },
      ::testing::KilledBySignal(SIGINT), "");
}

TEST(StopSignalTest, SignalsHaveTheirNames) {
  EXPECT_EQ(SignalName(SIGTERM), "SIGTERM");
  EXPECT_EQ(SignalName(SIGINT), "SIGINT");
  EXPECT_EQ(SignalName(SIGHUP), "SIGHUP");
  EXPECT_EQ(SignalName(SIGUSR1), "signal " + std::to_string(SIGUSR1));
}

TEST(GetEnvironmentTest, TellsUnsetFromEmpty) {
  setenv("KOB_ENV_TEST", "", 1);
  EXPECT_EQ(GetEnvironment("KOB_ENV_TEST"), "");
  setenv("KOB_ENV_TEST", "/bin/sh", 1);
  EXPECT_EQ(GetEnvironment("KOB_ENV_TEST"), "/bin/sh");
  unsetenv("KOB_ENV_TEST");
  EXPECT_EQ(GetEnvironment("KOB_ENV_TEST"), std::nullopt);
}

TEST(InitProcessTest, AClosedStandardStreamIsNotReusedByTheNextFile) {
  ScopedTempDir dir;
  const std::string path = dir.Path("KOB.MSG");
  for (int closed = STDIN_FILENO; closed <= STDERR_FILENO; ++closed) {
    SCOPED_TRACE(closed);
    const pid_t pid = fork();
    if (pid == 0) {
      close(closed);
      InitProcess();
      const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const bool reused = file == closed;
      errno = 0;
      const bool write_fails = write(closed, "x", 1) == -1 && errno == EBADF;
      _exit(!reused && write_fails ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
}

TEST(OwnProgramPathTest, TakesAPathAsGivenAndFindsABareName) {
  EXPECT_EQ(OwnProgramPath("/opt/kob/kob"), "/opt/kob/kob");
  EXPECT_EQ(OwnProgramPath("./kob"), "./kob");
  EXPECT_EQ(OwnProgramPath("instance/kob"), "instance/kob");
  // A bare name (found on PATH) is the running executable itself.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  EXPECT_EQ(OwnProgramPath("kob"), self);
  EXPECT_EQ(OwnProgramPath(nullptr), self);
}

}  // namespace
}  // namespace kob::platform
