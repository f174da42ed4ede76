#include "platform/process.h"

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "platform/command_group.h"
#include "platform/error_number.h"

extern char** environ;

namespace kob::platform {
namespace {

// Written by the signal handler, read by the run.
volatile sig_atomic_t stop_signal = 0;
// The process group of the running command processor, 0 while none runs.
volatile sig_atomic_t child_group = 0;

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

constexpr int kPollMs = 10;

extern "C" void OnStopSignal(int signal_number) {
  const int saved_errno = errno;
  if (stop_signal != 0) {
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
  } else {
    stop_signal = signal_number;
    if (const pid_t group = child_group; group > 0) ::kill(-group, SIGTERM);
  }
  errno = saved_errno;
}

void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (const int s : kStopSignals) sigaddset(&action.sa_mask, s);
  // No SA_RESTART: a wait for the command processor returns at once, so
  // that the run can see the signal.
  action.sa_flags = 0;
  for (const int s : kStopSignals) sigaction(s, &action, nullptr);
}

void SleepMs(int ms) {
  const struct timespec pause { 0, static_cast<long>(ms) * 1000000L };
  nanosleep(&pause, nullptr);
}

// Waits until the child `pid`, the leader of its own process group, has
// ended, without reaping it: while it is a zombie its number cannot be
// given to another process, so its group can still be signalled safely.
int WaitForEnd(pid_t pid) {
  int waited_ms = 0;
  for (;;) {
    const bool stopping = stop_signal != 0;
    siginfo_t info{};
    const int rc = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | (stopping ? WNOHANG : 0));
    if (rc == 0 && info.si_pid == pid) return kOk;
    if (rc != 0 && errno != EINTR) return ErrorNumberFromErrno(errno);
    if (!stopping) continue;  // interrupted by the stop signal: look again
    if (waited_ms >= kStopGraceMs) ::kill(-pid, SIGKILL);
    SleepMs(kPollMs);
    waited_ms += kPollMs;
  }
}

}  // namespace

int StopSignal() { return stop_signal; }

void SetCommandGroup(int group) { child_group = group; }

std::string SignalName(int signal_number) {
  switch (signal_number) {
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "signal " + std::to_string(signal_number);
  }
}

namespace {

// The comparison of a long difference takes its windows, indexes and
// region buffers (up to a few MB) again and again. By default the C library
// hands such blocks back to the kernel when they are freed (as mappings of
// their own, or by trimming the heap), and each new one costs a page fault
// per page touched: that took a third of the time MAKE spent in the kernel.
// Held in the heap instead, they are reused; the peak stays what it was.
void KeepFreedMemory() {
#if defined(__GLIBC__)
  constexpr int kMmapThreshold = 32 << 20;  // the largest the C library accepts
  constexpr int kTrimThreshold = 64 << 20;
  mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
  mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
#endif
}

}  // namespace

void InitProcess() {
  KeepFreedMemory();
  signal(SIGPIPE, SIG_IGN);
  CatchStopSignals();
  // A standard stream closed at start would lend its number to the next file
  // opened, and screen lines would land in a log or in KOB.MSG. Hold the
  // number with /dev/null opened read-only, so that writing to a closed
  // screen still fails as before.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int held = open("/dev/null", O_RDONLY);
    if (held >= 0 && held != fd) {
      dup2(held, fd);
      close(held);
    }
  }
}

std::string OwnProgramPath(const char* argv0) {
  std::string given = argv0 == nullptr ? "" : argv0;
  if (given.find('/') != std::string::npos) return given;
  std::string buffer(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return given;
  buffer.resize(static_cast<std::size_t>(n));
  return buffer;
}

std::optional<std::string> GetEnvironment(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string CommandProcessor() {
  std::string shell = GetEnvironment("COMSPEC").value_or("");
  return shell.empty() ? "/bin/sh" : shell;
}

CommandResult RunCommandProcessor(const std::string& command_processor, const std::string& command) {
  std::string arg0 = command_processor;
  std::string arg1 = "-c";
  std::string arg2 = command;
  char* argv[] = {arg0.data(), arg1.data(), arg2.data(), nullptr};
  pid_t pid = 0;
  // The child gets the parent's signal dispositions reset, so that the shell
  // and the archivers see a normal SIGPIPE, and a process group of its own,
  // which a stop signal ends as a whole.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (isatty(STDIN_FILENO) == 1)
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  const int rc = posix_spawnp(&pid, command_processor.c_str(), &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return {ErrorNumberFromErrno(rc), 0};
  child_group = pid;
  if (stop_signal != 0) ::kill(-pid, SIGTERM);  // it came while the child was being started
  const int waited = WaitForEnd(pid);
  child_group = 0;
  if (waited == kOk && stop_signal != 0) ::kill(-pid, SIGKILL);  // what is left of its group
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return {waited != kOk ? waited : ErrorNumberFromErrno(errno), 0};
  }
  if (WIFSIGNALED(status)) return {kOk, 128 + WTERMSIG(status)};
  return {kOk, WIFEXITED(status) ? WEXITSTATUS(status) : 0};
}

namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

bool ProgramFound(const std::string& program) {
  if (program.empty()) return false;
  if (program.find('/') != std::string::npos) return IsExecutableFile(program);
  // posix_spawnp searches as execvp does: PATH's directories in order, an
  // empty one meaning the current directory.
  std::string path = GetEnvironment("PATH").value_or("");
  if (!GetEnvironment("PATH")) {
    path.resize(confstr(_CS_PATH, nullptr, 0));
    confstr(_CS_PATH, path.data(), path.size());
    path.resize(path.find('\0') == std::string::npos ? path.size() : path.find('\0'));
  }
  std::size_t start = 0;
  while (true) {
    const std::size_t colon = path.find(':', start);
    const std::string dir =
        path.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (IsExecutableFile((dir.empty() ? "." : dir) + "/" + program)) return true;
    if (colon == std::string::npos) return false;
    start = colon + 1;
  }
}

}  // namespace kob::platform
