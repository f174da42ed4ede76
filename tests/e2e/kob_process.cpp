/*
 * Starts programs as child processes for the tests and turns the way they end into one exit code.
 * A KobProcess forks in its constructor, sends both output streams to a file and is then polled,
 * killed or waited for; its destructor ends whatever is left of the process group. The free
 * functions run single tools to their end or poll the file system until a file appears.
 */
#include "kob_process.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>
#include <utility>

namespace kob::testing {
namespace {

using std::chrono::milliseconds;

// The pointers lead into the strings themselves, so the vector must outlive them unchanged up to
// the exec; the null at the end is what exec needs.
std::vector<char*> Pointers(std::vector<std::string>* strings) {
  std::vector<char*> pointers;
  for (std::string& s : *strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Follows the shell's convention: a run ended by SIGKILL (9) gives 128 + 9 = 137.
int ExitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// Taken from the bounding set, so that the program run next starts without
// them; an ordinary user has neither, and the calls fail harmlessly.
void DropPermissionOverride() {
  (void)prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
  (void)prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
}

}  // namespace

Launch LaunchOf(const KobSetup& setup, std::vector<std::string> args) {
  return {setup.ProgramDir() + "/kob", setup.root().path(), std::move(args)};
}

// Arguments and environment are built before the fork, since the child of a process with several
// threads should not allocate memory before its exec.
KobProcess::KobProcess(const Launch& launch) {
  std::vector<std::string> env;
  for (const auto& [key, value] : KobEnvironment()) env.push_back(key + "=" + value);
  std::vector<std::string> args = {launch.program};
  args.insert(args.end(), launch.args.begin(), launch.args.end());
  const std::vector<char*> envp = Pointers(&env);
  const std::vector<char*> argv = Pointers(&args);
  const std::string screen = screen_.Path("screen");
  pid_ = fork();
  if (pid_ == 0) {
    // A group of its own lets kill(-pid_) reach the program's children too.
    setpgid(0, 0);
    const int out = open(screen.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(out, 2);
    if (launch.without_permission_override) DropPermissionOverride();
    // _exit skips the exit handlers and stream buffers copied from the test; 126 means no
    // directory, 127 no program.
    if (chdir(launch.directory.c_str()) != 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  setpgid(pid_, pid_);  // also here, so that the group exists before either side goes on
}

KobProcess::~KobProcess() {
  kill(-pid_, SIGKILL);
  if (!ended_) waitpid(pid_, nullptr, 0);
}

// Hits the program alone, not its group: children it started live on until the destructor or a
// timeout.
void KobProcess::Kill() const { kill(pid_, SIGKILL); }

// Never blocks. The child can be reaped only once, so the result is kept for later calls.
bool KobProcess::Ended() {
  int status = 0;
  if (!ended_ && waitpid(pid_, &status, WNOHANG) == pid_) {
    ended_ = true;
    exit_code_ = ExitCodeOf(status);
  }
  return ended_;
}

int KobProcess::Wait(milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!Ended()) {
    if (std::chrono::steady_clock::now() > deadline) {
      // The killed child is not reaped here; a later Ended() or the destructor does that.
      kill(-pid_, SIGKILL);
      return -1;
    }
    std::this_thread::sleep_for(milliseconds(1));
  }
  return exit_code_;
}

std::string KobProcess::Screen() const { return ReadFile(screen_.Path("screen")); }

KobProcess::Result KobProcess::Finish(milliseconds limit) {
  const int code = Wait(limit);
  return {code, Screen()};
}

int RunTool(const std::vector<std::string>& args, const std::string& directory) {
  std::vector<std::string> copies = args;
  const std::vector<char*> argv = Pointers(&copies);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(directory.c_str()) != 0) _exit(126);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return ExitCodeOf(status);
}

// Tried in a child, so that the test keeps its own capabilities; the smaller bounding set takes
// effect at the exec, hence cat.
bool ReadableWithoutOverride(const std::string& path) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    DropPermissionOverride();
    execl("/bin/cat", "cat", path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return ExitCodeOf(status) == 0;
}

// Looks at least once, even with a limit of zero; a parent that cannot be opened counts as empty,
// and a timeout gives "".
std::string WaitForUnpackerFile(const std::string& parent, const std::string& name, milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(parent, ignored)) {
      const std::string path = entry.path() / name;
      if (entry.path().filename().string().starts_with("~KOB-UNPACK-") && Exists(path)) return path;
    }
    if (std::chrono::steady_clock::now() >= deadline) return "";
    std::this_thread::sleep_for(milliseconds(2));
  }
}

bool WaitForFile(const std::string& path, milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!Exists(path)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(2));
  }
  return true;
}

}  // namespace kob::testing
