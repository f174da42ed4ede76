#include "platform/archiver_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/command_group.h"
#include "platform/error_number.h"
#include "platform/private_directory.h"
#include "platform/run_lock.h"
#include "platform/write_confinement.h"

extern char** environ;

namespace kob::platform {
namespace {

// The shortest time between two measures of a bounded command's directory.
constexpr int kMeasureMs = 5;

// What the watcher and the command processor's child tell the run, through
// a pipe whose end closes when the watcher is gone.
enum class ReportKind : int { kNone, kStartError, kExitStatus };
struct Report {
  ReportKind kind = ReportKind::kNone;
  int value = 0;
};

// Everything the two child processes need, prepared before the fork.
struct Spawn {
  char* const* argv;
  char* const* envp;
  int report_fd;
  int rules;  // write confinement, -1 for none
  pid_t run;
};

// In the watcher: set when the run's process has ended.
volatile sig_atomic_t run_ended = 0;

extern "C" void OnRunEnded(int /*signal_number*/) { run_ended = 1; }

void SendReport(int fd, ReportKind kind, int value) {
  const Report report{kind, value};
  // One write of a few bytes into a pipe is never split.
  while (write(fd, &report, sizeof report) < 0 && errno == EINTR) {
  }
}

int ExitStatusOf(int status) {
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 0;
}

// The command processor's process, started by the watcher.
[[noreturn]] void ExecCommandProcessor(const Spawn& spawn) {
  for (const int s : {SIGPIPE, SIGTERM, SIGINT, SIGHUP}) signal(s, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // A copy without close-on-exec: the command and all it starts hold the
  // run lock until they end.
  if (const int lock = RunLock::HeldDescriptor(); lock >= 0) (void)fcntl(lock, F_DUPFD, STDERR_FILENO + 1);
  if (isatty(STDIN_FILENO) == 1) {
    const int null = open("/dev/null", O_RDONLY);
    if (null >= 0 && null != STDIN_FILENO) {
      dup2(null, STDIN_FILENO);
      close(null);
    }
  }
  execvpe(spawn.argv[0], spawn.argv, spawn.envp);
  SendReport(spawn.report_fd, ReportKind::kStartError, ErrorNumberFromErrno(errno));
  _exit(127);
}

// The watcher: the leader of the command's process group.
[[noreturn]] void Watch(const Spawn& spawn) {
  setpgid(0, 0);
  // A stop signal reaches the group as SIGTERM: the command ends, the
  // watcher stays to report it.
  for (const int s : {SIGTERM, SIGINT, SIGHUP}) signal(s, SIG_IGN);
  struct sigaction action {};
  action.sa_handler = OnRunEnded;
  sigemptyset(&action.sa_mask);
  sigaction(SIGUSR1, &action, nullptr);
  prctl(PR_SET_PDEATHSIG, SIGUSR1);
  if (getppid() != spawn.run) kill(0, SIGKILL);  // the run ended before the signal was asked for
  if (const int rc = ConfineWrites(spawn.rules); rc != kOk) {
    SendReport(spawn.report_fd, ReportKind::kStartError, rc);
    _exit(127);
  }
  const pid_t command = fork();
  if (command < 0) {
    SendReport(spawn.report_fd, ReportKind::kStartError, ErrorNumberFromErrno(errno));
    _exit(127);
  }
  if (command == 0) ExecCommandProcessor(spawn);
  int status = 0;
  for (;;) {
    if (run_ended != 0) kill(0, SIGKILL);
    const pid_t got = waitpid(command, &status, 0);
    if (got == command) break;
    if (got < 0 && errno != EINTR) kill(0, SIGKILL);
  }
  SendReport(spawn.report_fd, ReportKind::kExitStatus, ExitStatusOf(status));
  kill(0, SIGKILL);  // what the command left running, and the watcher
  _exit(0);
}

void SleepMs(int ms) {
  const timespec pause{0, static_cast<long>(ms) * 1000000L};
  nanosleep(&pause, nullptr);
}

// True while a process of the group `group` is alive; one that has ended
// but is not reaped yet (a zombie, which an init process may leave for a
// while) writes nothing any more.
bool GroupAlive(pid_t group) {
  if (kill(-group, 0) != 0) return false;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return true;
  bool alive = false;
  while (const dirent* entry = readdir(proc)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    const std::string path = std::string("/proc/") + entry->d_name + "/stat";
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char stat[512];
    const ssize_t got = read(fd, stat, sizeof stat - 1);
    close(fd);
    if (got <= 0) continue;
    stat[got] = '\0';
    // "pid (name) state ppid pgrp ...": the name may hold anything but
    // ends at the last ")".
    const char* end = std::strrchr(stat, ')');
    char state = 0;
    long ppid = 0;
    long pgrp = 0;
    if (end != nullptr && std::sscanf(end + 1, " %c %ld %ld", &state, &ppid, &pgrp) == 3 && pgrp == group &&
        state != 'Z' && state != 'X') {
      alive = true;
      break;
    }
  }
  closedir(proc);
  return alive;
}

// Waits until no process of the group `group` is alive: those the watcher
// killed may still be finishing a system call. Normally none is left.
void WaitUntilGroupGone(pid_t group) {
  for (int waited_ms = 0; waited_ms < 5000 && GroupAlive(group); ++waited_ms) SleepMs(1);
}

std::int64_t NowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Waits for the watcher's group while it runs: reads its reports, passes a
// stop signal on and measures what a bounded command writes.
class GroupWatch {
 public:
  GroupWatch(pid_t group, int report_fd, const ArchiverBounds& bounds)
      : group_(group), report_fd_(report_fd), bounds_(bounds) {}

  // Until the report pipe closes: the watcher has ended, and has killed
  // what was left of its group (WaitUntilGroupGone waits for the rest).
  void WaitForEnd() {
    for (;;) {
      const std::int64_t now = NowMs();
      if (StopSignal() != 0 && stop_since_ < 0) stop_since_ = now;
      if (stop_since_ >= 0 && now - stop_since_ >= kStopGraceMs) kill(-group_, SIGKILL);
      if (Bounded() && now >= next_measure_) Measure(true);
      pollfd fd{report_fd_, POLLIN, 0};
      const int timeout = Bounded() || stop_since_ >= 0 ? kMeasureMs : -1;
      if (poll(&fd, 1, timeout) <= 0) continue;  // a signal or the time
      Report report;
      const ssize_t got = read(report_fd_, &report, sizeof report);
      if (got == 0) break;
      if (got < 0 && errno != EINTR) {
        // Nothing more can be learnt of the command: it is ended.
        Fail(ErrorNumberFromErrno(errno, IoKind::kRead), true);
        break;
      }
      if (got == sizeof report && report_.kind == ReportKind::kNone) report_ = report;
    }
    if (Bounded() && !over_limit_ && error_ == kOk) Measure(false);  // what it left
  }

  const Report& report() const { return report_; }
  bool over_limit() const { return over_limit_; }
  // The error number of a failure to watch the command, which was then
  // ended; kOk when there was none.
  int error() const { return error_; }

 private:
  bool Bounded() const { return !bounds_.write_dir.empty() && bounds_.write_limit >= 0; }

  void Fail(int error, bool running) {
    if (error_ == kOk) error_ = error;
    if (running) kill(-group_, SIGKILL);
  }

  // Sets over_limit_ when the directory holds more than the bound and, while
  // the group runs (`running`), ends it; a directory that cannot be
  // measured ends it too.
  void Measure(bool running) {
    const std::int64_t start = NowMs();
    std::int64_t bytes = 0;
    if (const int rc = TreeBytes(bounds_.write_dir, &bytes); rc != kOk) {
      Fail(rc, running);
    } else if (bytes > bounds_.write_limit && !over_limit_) {
      over_limit_ = true;
      if (running) kill(-group_, SIGKILL);
    }
    // A large tree is not walked more than a fifth of the time.
    next_measure_ = NowMs() + std::max<std::int64_t>(kMeasureMs, 4 * (NowMs() - start));
  }

  pid_t group_;
  int report_fd_;
  const ArchiverBounds& bounds_;
  Report report_;
  bool over_limit_ = false;
  int error_ = kOk;
  std::int64_t stop_since_ = -1;
  std::int64_t next_measure_ = 0;
};

// The program's environment; for a confined command with TMPDIR naming its
// directory, the only place where it may put temporary files (arc does).
std::vector<std::string> EnvironmentFor(const ArchiverBounds& bounds) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (bounds.write_dir.empty() || std::strncmp(*entry, "TMPDIR=", 7) != 0) environment.emplace_back(*entry);
  }
  if (!bounds.write_dir.empty()) environment.push_back("TMPDIR=" + bounds.write_dir);
  return environment;
}

}  // namespace

CommandResult RunArchiverProcess(const std::string& command_processor, const std::string& command,
                                 const ArchiverBounds& bounds) {
  int rules = -1;
  if (!bounds.write_dir.empty()) {
    if (const int rc = PrepareWriteConfinement(bounds.write_dir, &rules); rc != kOk) return {rc, 0};
  }
  std::string arg0 = command_processor;
  std::string arg1 = "-c";
  std::string arg2 = command;
  char* argv[] = {arg0.data(), arg1.data(), arg2.data(), nullptr};
  std::vector<std::string> environment = EnvironmentFor(bounds);
  std::vector<char*> envp;
  envp.reserve(environment.size() + 1);
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
    const int error = ErrorNumberFromErrno(errno);
    (void)ReleaseWriteConfinement(rules);
    return {error, 0};
  }
  const Spawn spawn{argv, envp.data(), pipe_fds[1], rules, getpid()};
  const pid_t watcher = fork();
  if (watcher == 0) {
    close(pipe_fds[0]);
    Watch(spawn);
  }
  const int fork_error = errno;
  int closed = ReleaseWriteConfinement(rules);
  if (close(pipe_fds[1]) != 0 && closed == kOk) closed = ErrorNumberFromErrno(errno);
  if (watcher < 0) {
    close(pipe_fds[0]);
    return {ErrorNumberFromErrno(fork_error), 0};
  }
  setpgid(watcher, watcher);  // as the watcher does, whichever comes first
  SetCommandGroup(watcher);
  if (StopSignal() != 0) kill(-watcher, SIGTERM);  // it came while the watcher was being started
  GroupWatch watch(watcher, pipe_fds[0], bounds);
  if (closed != kOk) kill(-watcher, SIGKILL);  // nothing it does could be trusted
  watch.WaitForEnd();
  SetCommandGroup(0);
  if (close(pipe_fds[0]) != 0 && closed == kOk) closed = ErrorNumberFromErrno(errno);
  int status = 0;
  while (waitpid(watcher, &status, 0) < 0 && errno == EINTR) {
  }
  WaitUntilGroupGone(watcher);
  CommandResult result{kOk, ExitStatusOf(status), watch.over_limit()};
  if (watch.report().kind == ReportKind::kStartError) result = {watch.report().value, 0, false};
  if (watch.report().kind == ReportKind::kExitStatus) result.exit_status = watch.report().value;
  // A failure of the run's own calls is reported like a failed start.
  if (const int error = closed != kOk ? closed : watch.error(); error != kOk && result.start_error == kOk)
    result.start_error = error;
  return result;
}

}  // namespace kob::platform
