// Helpers shared by the tests: scratch directories, files with given bytes
// and times, and running the built kob in a directory of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/date_time.h"

namespace kob::testing {

// A fresh directory, removed with everything in it at the end of the test.
class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + relative
  std::string Path(const std::string& relative) const;

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);
void EraseIfExists(const std::string& path);
void MakeDirectory(const std::string& path);
std::vector<std::string> ListDirectory(const std::string& path);  // sorted

// Sets a file's last-write time to a local date and time.
void SetFileTime(const std::string& path, const platform::DateTime& local_time);
platform::PackedTime FileTime(const std::string& path);

// Runs `body` with the screen (standard output) caught and returns what it
// showed. Assertions belong after it: inside, their output would be caught.
std::string ShownBy(const std::function<void()>& body);

// "A\r\nB\r\n" from {"A", "B"}.
std::string CrLfLines(const std::vector<std::string>& lines);

// The run header of a log or KOB.MSG as MaskTimes leaves it.
inline const std::string kMaskedRunHeader = "----------  dd.mm.yyyy KOB V1.73 für OS2";

// Every setting a receiving system needs; its unpack commands are never run.
std::vector<std::string> ReceiverConfigLines();

// ReceiverConfigLines and MYOWN=lists/<own_list>, ADRESSE=123456, DIFFPATH=out.
std::vector<std::string> SenderConfigLines(const std::string& own_list);

// `lines` without those that begin with one of `keys`, plus `extra`.
std::vector<std::string> WithoutKeys(std::vector<std::string> lines, const std::vector<std::string>& keys,
                                     const std::vector<std::string>& extra = {});

// Replaces every time of day "hh:mm:ss" by "hh:mm:ss" and every date
// "dd.mm.yyyy" by "dd.mm.yyyy", so that screens and logs compare exactly.
std::string MaskTimes(const std::string& text);

// The path of the built kob, and of the shared test data ("" when absent).
std::string KobBinary();
std::string SharedFileLists();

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

  // Runs prog/kob with `args` in the scratch directory, with COMSPEC=/bin/sh,
  // TZ=Europe/Berlin and `env` added (an empty value unsets the variable).
  RunResult Run(const std::vector<std::string>& args = {},
                const std::map<std::string, std::string>& env = {}) const;

 private:
  ScopedTempDir root_;
};

}  // namespace kob::testing
