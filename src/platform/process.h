// The program's own process: where it lives, its environment, and the
// command processor it starts.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kob::platform {

// Prepares the process for the run: a screen or pipe that goes away makes
// writes fail with an error number instead of killing the process, a
// standard stream that was closed at start stays closed (writing to it fails)
// instead of lending its number to a file the program opens, and the stop
// signals are caught (see StopSignal).
void InitProcess();

// The stop signals SIGTERM, SIGINT and SIGHUP. From InitProcess on, the
// first one that comes is only recorded, and the command processor's
// process group is asked to end (SIGTERM) if one is running; the run looks
// at StopSignal and ends in order. A second stop signal ends the process at
// once, as if none were caught.
//
// The number of the first stop signal that came, 0 while none has.
int StopSignal();

// "SIGTERM", "SIGINT", "SIGHUP"; "signal N" for any other number.
std::string SignalName(int signal_number);

// The path by which the program was started: argv[0] when it holds a "/"
// (a copy or symlink elsewhere is its own installation), otherwise the
// running executable as the system names it.
std::string OwnProgramPath(const char* argv0);

// The value of an environment variable, or nothing when it is unset.
std::optional<std::string> GetEnvironment(const std::string& name);

// The command processor: COMSPEC, or the system shell /bin/sh when COMSPEC
// is unset or empty, as system(3) does.
std::string CommandProcessor();

// What became of a started command processor.
struct CommandResult {
  // kOk once it was started and has ended; otherwise the error number of the
  // failed start (kFileNotFound for a missing program, kAccessDenied for one
  // that may not be run, ...), and nothing ran.
  int start_error = 0;
  // Its exit status once it has ended: 0 for success; 128 + the signal's
  // number when a signal ended it, as the shell shows it.
  int exit_status = 0;
  // It wrote more than its bound (archiver_process.h) and was stopped.
  bool over_limit = false;
};

// Starts the program `command_processor` (searched on PATH when it holds no
// "/") with the arguments "-c" and `command`, with the program's environment
// and its standard output and error, in a process group of its own, and
// waits until it ends. Its standard input is the program's, except a
// terminal: outside the terminal's foreground group a read from it would
// stop the child for ever, so it reads /dev/null instead.
//
// When a stop signal comes (StopSignal), its process group gets SIGTERM,
// and SIGKILL when it has not ended a few seconds later; once the command
// processor has ended, whatever is left of its group gets SIGKILL. The call
// then returns as usual: the caller looks at StopSignal.
[[nodiscard]] CommandResult RunCommandProcessor(const std::string& command_processor,
                                                const std::string& command);

// True when `program` would be found and may be run as RunCommandProcessor
// starts a program: with a "/" the file itself, otherwise the first of the
// directories on PATH (the system's default path when PATH is unset) that
// holds it; it must be a regular file that may be executed. Nothing is run.
bool ProgramFound(const std::string& program);

}  // namespace kob::platform
