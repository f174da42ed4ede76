// Running the built kob in the background, for end-to-end tests that kill a
// run, start two at once or need a run without root's permission override;
// and running a tool without a shell. KobSetup::Run covers the plain case.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "kob_setup.h"

namespace kob::testing {

struct Launch {
  std::string program;    // the kob link; its directory is the program directory
  std::string directory;  // the run's current directory
  std::vector<std::string> args;
  // Root loses the right to ignore file permissions, which an ordinary user
  // never has; without effect when the test does not run as root.
  bool without_permission_override = false;
};

// The kob of `setup`, run in its scratch directory.
Launch LaunchOf(const KobSetup& setup, std::vector<std::string> args = {});

// One kob run, started by the constructor in a process group of its own,
// with the environment of KobSetup::Run; its screen and standard error go
// to one file. Destroying it kills what is left of the run and of the
// programs it started.
class KobProcess {
 public:
  explicit KobProcess(const Launch& launch);
  ~KobProcess();
  KobProcess(const KobProcess&) = delete;
  KobProcess& operator=(const KobProcess&) = delete;

  // Kills kob alone with SIGKILL.
  void Kill() const;

  // kob's process id.
  int pid() const { return pid_; }

  // True once the run has ended; never waits.
  bool Ended();

  // Waits for the end: the exit code, or 128 + the signal that ended it;
  // -1 when the run did not end within `limit` (it is then killed).
  int Wait(std::chrono::milliseconds limit = std::chrono::milliseconds(60000));

  std::string Screen() const;

  struct Result {
    int exit_code;
    std::string screen;
  };
  // Wait(limit) and Screen().
  Result Finish(std::chrono::milliseconds limit = std::chrono::milliseconds(60000));

 private:
  ScopedTempDir screen_;
  int pid_ = -1;
  bool ended_ = false;
  int exit_code_ = -1;
};

// Runs `args` (a program found on PATH and its arguments) in `directory`
// without a shell, so that odd names reach it as they are. Returns its exit
// code, or 128 + the signal that ended it.
int RunTool(const std::vector<std::string>& args, const std::string& directory = ".");

// True when a program started like a Launch with without_permission_override
// can read `path` all the same: an ordinary user who may read it, or root
// where the override cannot be taken away (no CAP_SETPCAP).
bool ReadableWithoutOverride(const std::string& path);

// Waits until `path` exists; false when it did not appear within `limit`.
bool WaitForFile(const std::string& path, std::chrono::milliseconds limit = std::chrono::milliseconds(20000));

// Waits until a file `name` exists in an archiver's private directory (a
// directory "~KOB-UNPACK-*" of `parent`), where alone an unpack template
// may write; returns its path, "" when none appeared within `limit` (0:
// one look).
std::string WaitForUnpackerFile(const std::string& parent, const std::string& name,
                                std::chrono::milliseconds limit = std::chrono::milliseconds(20000));

}  // namespace kob::testing
