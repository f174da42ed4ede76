// The command line: options before the mode word, Linux style, and the mode
// word with its interval as on the original system.
//
//   kob [-C DIR] [--check | --status] [MAKE [days] | word]
//   kob [-C DIR] --keygen KEYDIR
//   kob --help | -h | --version
//
// Any other word that begins with "-", wherever it stands, is not
// understood: nothing is run.
#pragma once

#include <string>
#include <vector>

namespace kob::frame {

enum class Action {
  kRun,      // the MAKE run or the update run, by the mode word
  kHelp,     // --help, -h: the usage text
  kVersion,  // --version: the banner line
  kCheck,    // --check: show every problem that can be seen without running
  kStatus,   // --status: show the lists and the waiting diffs
  kKeygen,   // --keygen DIR: write a key pair for signing into DIR
  kNotUnderstood,
};

struct CommandLine {
  Action action = Action::kRun;
  std::string instance_dir;  // -C DIR; empty without it
  std::string mode_word;     // the first word: "MAKE" in any case for the MAKE run; "" for none
  std::string interval;      // the word after it: the MAKE run's days
  std::string key_dir;       // --keygen DIR
  std::string refused;       // with kNotUnderstood: why, as shown to the user
};

// Parses the arguments after the program's name.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// The lines of --help.
std::vector<std::string> UsageText();

// The lines written to standard error for a command line that was not
// understood: what was refused, and the usage line.
std::vector<std::string> RefusalLines(const CommandLine& command_line);

}  // namespace kob::frame
