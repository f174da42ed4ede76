#include "frame/errors.h"

#include <string_view>
#include <utility>

#include "platform/file.h"
#include "platform/process.h"

namespace kob::frame {
namespace {

bool stop_held = false;  // raised once already, or a report is running

}  // namespace

void CheckStop() {
  if (stop_held) return;
  if (const int signal_number = platform::StopSignal(); signal_number != 0) {
    // Set before the throw, so that a CheckIo during unwinding does not raise the signal again.
    stop_held = true;
    throw StopSignalled{signal_number};
  }
}

void HoldStopSignal() { stop_held = true; }

std::uint32_t ErrorAddress(const std::source_location& where) {
  std::string_view file = where.file_name();
  // Without the directory, the mark does not depend on where the sources lie.
  if (const auto slash = file.rfind('/'); slash != std::string_view::npos) file.remove_prefix(slash + 1);
  std::uint32_t hash = 2166136261u;  // FNV-1a
  for (const char c : file) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  const std::uint32_t mark = (hash ^ (hash >> 16)) & 0xFFFF;
  return (mark << 16) | (where.line() & 0xFFFF);
}

void RaiseRuntimeError(int number, std::source_location where) {
  // Taken now: what the run does on the way out (closing, erasing its
  // temporary files) are file operations too.
  platform::FailedOperation failed = platform::LastFailedOperation();
  throw RuntimeError{number, ErrorAddress(where),
                     failed.error_number == number ? std::move(failed.path) : ""};
}

void CheckIo(int result, std::source_location where) {
  CheckStop();
  if (IoFailed(result)) RaiseRuntimeError(result, where);
}

}  // namespace kob::frame
