// How the program reacts to errors: two tiers, visible at each call site.
//
// Checked: the caller hands the error number of a file operation to IoFailed
// and reacts itself, as a rule with a numbered fatal message:
//
//   if (IoFailed(OpenExisting(path, AccessMode::kReadWrite, &file))) FatalError(...);
//
// Unchecked: the operation goes through CheckIo, and a failure ends the run
// through the run-time error report:
//
//   CheckIo(file.Write(data, size));
//
// Both ends unwind to the entry with one of the two types below; the program
// logic itself uses no other exceptions.
#pragma once

#include <cstdint>
#include <source_location>
#include <string>

namespace kob::platform {
class File;
}

namespace kob::frame {

// An unexpected error that ends the run: the entry writes the run-time error
// report for it and ends with `number` as the exit code.
struct RuntimeError {
  int number;
  std::uint32_t address;  // where it was raised, see ErrorAddress
};

// An orderly stop (a numbered fatal error, a log that cannot be opened) that
// has already been reported; the entry ends with `exit_code`.
struct OrderlyStop {
  int exit_code;
};

// Exit code of every orderly stop that is a failure.
inline constexpr int kFailureExitCode = 1;

// The place in the program where an error was raised, as the error address:
// a 16-bit mark of the source file above the source line.
std::uint32_t ErrorAddress(const std::source_location& where);

[[noreturn]] void RaiseRuntimeError(int number,
                                    std::source_location where = std::source_location::current());

// Unchecked operation: returns when `result` is 0, else raises it as a
// run-time error.
void CheckIo(int result, std::source_location where = std::source_location::current());

// Checked operation: remembers `result` as LastIoResult and tells whether the
// operation failed.
[[nodiscard]] bool IoFailed(int result);

// The result taken by the most recent IoFailed; 0 at start.
int LastIoResult();

// The two access modes of OpenExisting.
enum class AccessMode { kWriteOnly = 1, kReadWrite = 2 };

// Opens an existing file for byte-wise access; never creates one. Returns the
// error number, for IoFailed or CheckIo.
[[nodiscard]] int OpenExisting(const std::string& path, AccessMode mode, platform::File* file);

}  // namespace kob::frame
