// The one way in which every foreseen problem ends a run.
#pragma once

#include <string>
#include <vector>

#include "platform/error_number.h"

namespace kob::frame {
struct RuntimeError;
}

namespace kob::log {

// Reports "Fehler: " + message as an error line (standard error) between
// empty lines on standard output, in the log (kind "?") and, with WRITEMSG,
// in the message file; closes every log and the message file, and ends the
// run with exit code 1 (OrderlyStop). `io_result` is the error number of the
// failed check that led here, if any; in debug mode a non-zero one is added
// as " IOResult: " + number. The `details`, when given, follow as lines of
// their own in the same three places. After a stop signal the message is that
// of SignalStopReport instead: what failed then failed because the run was
// being stopped.
[[noreturn]] void FatalError(const std::string& message, int io_result = platform::kOk,
                             const std::vector<std::string>& details = {});
// The same with one detail line, none when `detail` is empty.
[[noreturn]] void FatalError(const std::string& message, int io_result, const std::string& detail);

// Stops the run through FatalError with "<path> ist keine normale Datei !"
// when `rc`, the failed result of opening `path`, came from a FIFO, a device
// or a socket there, which is never waited on, and with "<path> ist keine
// normale Datei, sondern ein symbolischer Link !" when it came from a
// symlink that an open with platform::Links::kRefuse does not follow;
// returns otherwise (a directory is refused like a file that may not be
// opened, as the original file system did).
void RefuseIfNotARegularFile(const std::string& path, int rc);

// Reports "Fehler: Abbruch durch Signal " + its name + " !" as FatalError
// does, and returns the exit code, 1.
int SignalStopReport(int signal_number);

// Reports a run-time error: its line in the log (kind "?") and, whatever
// WRITEMSG says, in the message file; the four report lines on standard
// error, and a fifth with the file whose operation failed, when known; then
// closes every log and the message file. Returns the exit code: the error
// number, or that of a failure while the log or the screen was being
// written. A message file that cannot be opened or written is passed over:
// the screen lines follow all the same, and the error keeps its number.
// After a stop signal it is SignalStopReport instead.
int RuntimeErrorReport(const frame::RuntimeError& error);

}  // namespace kob::log
