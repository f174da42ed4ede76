/*
 * Sets up a scratch program directory around a symbolic link to the kob binary and runs the link
 * as a child process with a fixed environment. Run merges the caller's variables into that
 * environment and flattens both it and the arguments into the null-terminated arrays execve takes.
 * The child sends its output to files; the parent waits for its end and only then reads them into
 * the RunResult.
 */
#include "kob_setup.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace kob::testing {
namespace fs = std::filesystem;

std::string KobBinary() { return KOB_BINARY; }

std::map<std::string, std::string> KobEnvironment() {
  std::map<std::string, std::string> environment = {{"PATH", "/usr/local/bin:/usr/bin:/bin"},
                                                    {"COMSPEC", "/bin/sh"},
                                                    {"TZ", "Europe/Berlin"},
                                                    {"LC_ALL", "C"}};
  if (const char* marker = std::getenv("KOB_TEST_MARKER"); marker != nullptr) {
    environment["KOB_TEST_MARKER"] = marker;
  }
  return environment;
}

KobSetup::KobSetup() {
  MakeDirectory(ProgramDir());
  fs::create_symlink(KobBinary(), ProgramDir() + "/kob");
}

void KobSetup::WriteConfig(const std::vector<std::string>& lines) const {
  WriteFile(ProgramDir() + "/KOB.CFG", CrLfLines(lines));
}

RunResult KobSetup::Run(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                        const std::string& directory) const {
  std::map<std::string, std::string> environment = KobEnvironment();
  for (const auto& [key, value] : env) {
    if (value.empty()) {
      environment.erase(key);
    } else {
      environment[key] = value;
    }
  }
  std::vector<std::string> env_strings;
  for (const auto& [key, value] : environment) env_strings.push_back(key + "=" + value);
  std::vector<char*> envp;
  // The pointers lead into env_strings, so that vector must be complete by now: a later push_back
  // could move the strings.
  for (std::string& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::vector<std::string> arg_strings = {ProgramDir() + "/kob"};
  arg_strings.insert(arg_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : arg_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  ScopedTempDir capture;
  const std::string out_path = capture.Path("out");
  const std::string err_path = capture.Path("err");
  const pid_t pid = fork();
  if (pid == 0) {
    // Files take any amount of output, while a full pipe would block kob as long as the parent
    // only waits.
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(err, 2);
    // Codes 126 and 127 tell a child that never became kob from kob's own exit codes.
    if (chdir(directory.empty() ? root_.path().c_str() : directory.c_str()) != 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  RunResult result;
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = ReadFile(out_path);
  result.err = ReadFile(err_path);
  return result;
}

}  // namespace kob::testing
