// Running the built kob for an end-to-end test: a scratch directory with a
// program directory that links to the binary and holds its KOB.CFG.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "test_util.h"

namespace kob::testing {

// The path of the built kob.
std::string KobBinary();

// The environment of every kob a test starts: PATH, COMSPEC=/bin/sh,
// TZ=Europe/Berlin, LC_ALL=C, and the marker KOB_TEST_MARKER that CTest gives
// each test, passed on so that whatever kob starts carries it too (the last
// test, Tests.NoProcessLeftBehind, looks for processes that carry it).
std::map<std::string, std::string> KobEnvironment();

struct RunResult {
  int exit_code = -1;
  std::string out;  // the screen
  std::string err;
};

// A program directory with a link to the built kob and its KOB.CFG, inside a
// scratch directory that also holds the run's other directories.
class KobSetup {
 public:
  KobSetup();

  const ScopedTempDir& root() const { return root_; }
  std::string Path(const std::string& relative) const { return root_.Path(relative); }
  // The program directory, root/prog.
  std::string ProgramDir() const { return root_.Path("prog"); }

  // Writes prog/KOB.CFG; lines are joined with CR LF.
  void WriteConfig(const std::vector<std::string>& lines) const;

  // Runs prog/kob with `args` in the scratch directory (or in `directory`,
  // when given), with COMSPEC=/bin/sh, TZ=Europe/Berlin and `env` added (an
  // empty value unsets the variable).
  RunResult Run(const std::vector<std::string>& args = {}, const std::map<std::string, std::string>& env = {},
                const std::string& directory = "") const;

 private:
  ScopedTempDir root_;
};

}  // namespace kob::testing
