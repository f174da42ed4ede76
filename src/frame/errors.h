// How the program reacts to errors: two tiers, visible at each call site.
//
// Checked: the caller tests the error number of a file operation with
// IoFailed and reacts itself, as a rule with a numbered fatal message that
// carries the number along (shown as "IOResult" in debug mode):
//
//   if (const int rc = File::OpenExisting(path, OpenMode::kRead, &file); IoFailed(rc)) {
//     FatalError("(12) ...", rc);
//   }
//
// Unchecked: the operation goes through CheckIo, and a failure ends the run
// through the run-time error report:
//
//   CheckIo(file.Write(data, size));
//
// Both ends unwind to the entry with one of the two types below; the program
// logic itself uses no other exceptions. A stop signal (SIGTERM, SIGINT,
// SIGHUP) unwinds the same way with the third, StopSignalled, raised by
// CheckStop at the next check after it came, so that every temporary file
// of the run is removed on the way out.
#pragma once

#include <cstdint>
#include <source_location>
#include <string>

#include "platform/error_number.h"

namespace kob::frame {

// An unexpected error that ends the run: the entry writes the run-time error
// report for it and ends with `number` as the exit code.
struct RuntimeError {
  int number;
  std::uint32_t address;  // where it was raised, see ErrorAddress
  std::string path = "";  // the file whose operation failed, when known
};

// An orderly stop (a numbered fatal error, a log that cannot be opened) that
// has already been reported; the entry ends with `exit_code`.
struct OrderlyStop {
  int exit_code;
};

// A stop signal came (platform::StopSignal); the entry reports it and ends
// with kFailureExitCode.
struct StopSignalled {
  int signal_number;
};

// Exit code of every orderly stop that is a failure.
inline constexpr int kFailureExitCode = 1;

// Exit code of a command line that is not understood; nothing was run.
inline constexpr int kNotUnderstoodExitCode = 2;

// Exit code of a run that got to its end while a problem that needs a
// person lasts (log/attention.h). No run-time error has this number.
inline constexpr int kAttentionExitCode = 10;

// Raises StopSignalled once, at the first call after a stop signal came;
// returns otherwise. CheckIo calls it before it looks at its result.
void CheckStop();

// From here on CheckStop raises nothing: the run is ending through a report
// already, which names the signal itself.
void HoldStopSignal();

// The place in the program where an error was raised, as the error address:
// a 16-bit mark of the source file above the source line.
std::uint32_t ErrorAddress(const std::source_location& where);

// Raises `number` as a run-time error raised at `where`. The error names the
// path of the last failed file operation (platform::LastFailedOperation)
// when that failed with this number.
[[noreturn]] void RaiseRuntimeError(int number, std::source_location where = std::source_location::current());

// Unchecked operation: returns when `result` is 0, else raises it as a
// run-time error. A stop signal that came before is raised first
// (CheckStop).
void CheckIo(int result, std::source_location where = std::source_location::current());

// Checked operation: true when `result`, the error number of a file
// operation, tells that it failed.
[[nodiscard]] constexpr bool IoFailed(int result) { return result != platform::kOk; }

}  // namespace kob::frame
