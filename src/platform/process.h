// The program's own process: where it lives, its environment, and the
// command processor it starts.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kob::platform {

// Prepares the process for the run: a screen or pipe that goes away makes
// writes fail with an error number instead of killing the process, and a
// standard stream that was closed at start stays closed (writing to it fails)
// instead of lending its number to a file the program opens.
void InitProcess();

// The path by which the program was started: argv[0] when it holds a "/"
// (a copy or symlink elsewhere is its own installation), otherwise the
// running executable as the system names it.
std::string OwnProgramPath(const char* argv0);

// The value of an environment variable, or nothing when it is unset.
std::optional<std::string> GetEnvironment(const std::string& name);

// Starts the program `command_processor` (searched on PATH when it holds no
// "/") with the arguments "-c" and
// `command`, with the program's environment and its standard streams, and
// waits until it ends. Returns kOk once it has ended, whatever its exit
// status; otherwise the error number of the failed start (kFileNotFound for a
// missing program, kAccessDenied for one that may not be run, ...).
[[nodiscard]] int RunCommandProcessor(const std::string& command_processor, const std::string& command);

}  // namespace kob::platform
