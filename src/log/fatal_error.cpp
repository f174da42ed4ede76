#include "log/fatal_error.h"

#include "frame/config.h"
#include "frame/error_text.h"
#include "frame/errors.h"
#include "frame/screen.h"
#include "frame/text.h"
#include "log/log.h"
#include "log/message_file.h"
#include "platform/file.h"
#include "platform/process.h"

namespace kob::log {
namespace {

std::string SignalStopLine(int signal_number) {
  return "Fehler: Abbruch durch Signal " + platform::SignalName(signal_number) + " !";
}

// The error lines (standard error) between empty lines on standard output,
// in the log and, with WRITEMSG, in the message file; then every log and the
// message file closed.
void ReportErrorLines(const std::string& line, const std::vector<std::string>& details) {
  const frame::Settings& settings = CurrentSettings();
  frame::ScreenEndLine();
  LogLine('?', line, Echo::kError);
  if (settings.WriteMsg) WriteMessage(line);
  for (const std::string& detail : details) {
    LogLine('?', detail, Echo::kError);
    if (settings.WriteMsg) WriteMessage(detail);
  }
  frame::ScreenEndLine();
  CloseMainLog();
  CloseListLog();
  CloseMessageFile();
}

}  // namespace

void FatalError(const std::string& message, int io_result, const std::vector<std::string>& details) {
  frame::HoldStopSignal();
  if (const int signal_number = platform::StopSignal(); signal_number != 0) {
    ReportErrorLines(SignalStopLine(signal_number), {});
  } else {
    std::string line = "Fehler: " + message;
    if (CurrentSettings().Debug && frame::IoFailed(io_result)) {
      line += " IOResult: " + frame::NumToStr(io_result);
    }
    ReportErrorLines(line, details);
  }
  throw frame::OrderlyStop{frame::kFailureExitCode};
}

void FatalError(const std::string& message, int io_result, const std::string& detail) {
  FatalError(message, io_result,
             detail.empty() ? std::vector<std::string>{} : std::vector<std::string>{detail});
}

void RefuseIfNotARegularFile(const std::string& path, int rc) {
  if (rc != platform::kAccessDenied) return;
  switch (platform::EntryKindOf(path)) {
    case platform::EntryKind::kOther:
      FatalError(path + " ist keine normale Datei !", rc);
    case platform::EntryKind::kSymlink:
      FatalError(path + " ist keine normale Datei, sondern ein symbolischer Link !", rc);
    case platform::EntryKind::kMissing:
    case platform::EntryKind::kFile:
    case platform::EntryKind::kDirectory:
      break;
  }
}

int SignalStopReport(int signal_number) {
  frame::HoldStopSignal();
  try {
    ReportErrorLines(SignalStopLine(signal_number), {});
  } catch (const frame::RuntimeError&) {
    CloseAllQuietly();
  } catch (const frame::OrderlyStop&) {
    CloseAllQuietly();
  }
  return frame::kFailureExitCode;
}

namespace {

// The message file lies in the program directory, often on the disk whose
// failure is being reported: a message file that cannot be opened or
// written must cost the report neither its screen lines nor the error its
// number. Its own trouble is on the screen already when it cannot be opened.
void WriteReportMessage(const std::string& line) {
  try {
    WriteMessage(line);
  } catch (const frame::RuntimeError&) {
  } catch (const frame::OrderlyStop&) {
  }
}

}  // namespace

int RuntimeErrorReport(const frame::RuntimeError& error) {
  frame::HoldStopSignal();
  if (const int signal_number = platform::StopSignal(); signal_number != 0) {
    return SignalStopReport(signal_number);
  }
  try {
    const std::string line = frame::RuntimeErrorLine(error.number, error.address, error.path);
    LogLine('?', line, Echo::kNo);
    WriteReportMessage(line);
    for (const std::string& screen_line :
         frame::RuntimeErrorScreenLines(error.number, error.address, error.path)) {
      frame::ScreenErrorLine(screen_line);
    }
    CloseMainLog();
    CloseListLog();
    CloseMessageFile();
    return error.number;
  } catch (const frame::RuntimeError& failure) {
    CloseAllQuietly();
    return failure.number;
  } catch (const frame::OrderlyStop& stop) {
    CloseAllQuietly();
    return stop.exit_code;
  }
}

}  // namespace kob::log
