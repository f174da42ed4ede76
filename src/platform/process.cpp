#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/error_number.h"

extern char** environ;

namespace kob::platform {

void InitProcess() {
  signal(SIGPIPE, SIG_IGN);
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
  // and the archivers see a normal SIGPIPE.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  const int rc = posix_spawnp(&pid, command_processor.c_str(), nullptr, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return {ErrorNumberFromErrno(rc), 0};
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return {ErrorNumberFromErrno(errno), 0};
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
