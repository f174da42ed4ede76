/*
 * Routes each log line to one of two files, the list log or the main log, and on request to the
 * screen. One static state holds both handles, their open flags and a borrowed pointer to the
 * settings; LogLine goes by the flags, not the handles. Opening sets a flag only once the run
 * header is written, and closing clears it before the handle is closed, so an error report started
 * by a failure in either does not log to that file again.
 */
#include "log/log.h"

#include "frame/config.h"
#include "frame/error_text.h"
#include "frame/errors.h"
#include "frame/program_files.h"
#include "frame/screen.h"
#include "frame/text.h"
#include "frame/version.h"
#include "log/fatal_error.h"
#include "log/message_file.h"
#include "platform/date_time.h"
#include "platform/directory.h"
#include "platform/error_number.h"
#include "platform/file.h"

namespace kob::log {
namespace {

// Counts the kind, the blank and the ten characters of TimeStamp, but not the CR LF: 255 - 12
// leaves 243 for the text.
constexpr std::size_t kMaxLogLine = 255;

struct LogState {
  const frame::Settings* settings = nullptr;
  platform::File main_log;
  bool main_log_open = false;
  platform::File list_log;
  bool list_log_open = false;
  bool files_kept_unchanged = false;
};

LogState& State() {
  static LogState state;
  return state;
}

const frame::Settings& DefaultSettings() {
  static const frame::Settings kSettings = [] {
    frame::Settings s;
    s.ProgramDir = ".";
    return s;
  }();
  return kSettings;
}

void WriteLine(platform::File* file, const std::string& line) {
  // The joined temporary lives to the end of the full expression, so the pointer holds during
  // Write, and the text and its CR LF go out in one call.
  frame::CheckIo(file->Write((line + "\r\n").data(), line.size() + 2));
}

// `rc`, the error number of the failed open or write, gives the reason.
[[noreturn]] void CannotOpenLog(const std::string& path, int rc) {
  frame::ScreenErrorLine("Kann Logfile " + path + " nicht öffnen ! (" + frame::ErrorNumberText(rc) + ")");
  frame::ScreenEndLine();
  CloseMainLog();
  CloseMessageFile();
  throw frame::OrderlyStop{frame::kFailureExitCode};
}

}  // namespace

// Only the address is kept, so values read into `settings` after this call take effect at once.
void UseSettings(const frame::Settings& settings) { State().settings = &settings; }

const frame::Settings& CurrentSettings() {
  return State().settings != nullptr ? *State().settings : DefaultSettings();
}

std::string TimeStamp() { return frame::TimeText(platform::LocalNow()) + "  "; }

std::string RunHeaderLine() {
  return "----------  " + frame::DateText(platform::LocalNow()) + " KOB " + frame::VersionText() + " für " +
         frame::PlatformTag;
}

void OpenMainLog() {
  LogState& state = State();
  const std::string& path = CurrentSettings().LogName;
  // Two runs may open the same log at once, the second only to report the
  // run lock: neither may truncate or overwrite the other's lines.
  bool created = false;
  int rc = platform::File::OpenForAppendOrCreate(path, &state.main_log, &created);
  if (!frame::IoFailed(rc) && !created) rc = state.main_log.Write("\r\n", 2);
  // A failed write of the empty line ends here too. The flag is not set yet, so CloseMainLog
  // inside CannotOpenLog would pass over the handle; it is closed first.
  if (frame::IoFailed(rc)) {
    (void)state.main_log.Close();
    CannotOpenLog(path, rc);
  }
  WriteLine(&state.main_log, RunHeaderLine());
  state.main_log_open = true;
}

void CloseMainLog() {
  LogState& state = State();
  if (!state.main_log_open) return;
  state.main_log_open = false;
  frame::CheckIo(state.main_log.Close());
}

void OpenListLog(const std::string& series_prefix) {
  LogState& state = State();
  const std::string base = CurrentSettings().LogDir + series_prefix;
  const std::string path = base + frame::kListLogExtension;
  const std::string semaphore = base + frame::kListLogMarkerExtension;
  bool needs_header = true;
  if (platform::FileExists(path)) {
    frame::CheckIo(platform::File::OpenForAppend(path, &state.list_log));
    needs_header = !platform::FileExists(semaphore);
    if (needs_header) WriteLine(&state.list_log, "");
  } else if (const int rc = platform::File::Create(path, &state.list_log); frame::IoFailed(rc)) {
    CannotOpenLog(path, rc);
  }
  // Header first, then semaphore: if the header write fails, no semaphore claims that it was
  // written. Of three openings in one run, the first does both and the other two only append.
  if (needs_header) {
    WriteLine(&state.list_log, RunHeaderLine());
    platform::File marker;
    int rc = platform::File::Create(semaphore, &marker);
    if (!frame::IoFailed(rc)) rc = marker.Close();
    if (frame::IoFailed(rc)) {
      // The flag is still false here, so the fatal error goes to the main log if that is open, not
      // to the list log.
      FatalError("Kann Semaphore " + semaphore + " nicht anlegen !", rc);
    }
  }
  state.list_log_open = true;
}

void CloseListLog() {
  LogState& state = State();
  // The handle may be open without the flag, after a semaphore failure.
  const bool was_open = state.list_log_open;
  state.list_log_open = false;
  const int rc = state.list_log.Close();
  if (was_open) frame::CheckIo(rc);
}

void LogLine(char kind, const std::string& text, Echo echo) {
  LogState& state = State();
  const std::string line =
      frame::CutToCharacters(std::string(1, kind) + " " + TimeStamp() + text, kMaxLogLine);
  if (CurrentSettings().LogOneForEach && state.list_log_open) {
    WriteLine(&state.list_log, line);
  } else if (state.main_log_open) {
    WriteLine(&state.main_log, line);
  }
  // The screen gets the text uncut, and only after the file: a failing write throws before
  // anything is shown.
  if (echo == Echo::kYes) frame::ScreenLine(text);
  if (echo == Echo::kError) frame::ScreenErrorLine(text);
}

void RemoveLogSemaphores() {
  const std::string& dir = CurrentSettings().LogDir;
  for (const std::string& name :
       platform::SearchDirectory(dir, std::string("*") + frame::kListLogMarkerExtension)) {
    // Only the empty files of OpenListLog: never a directory, nor a symlink
    // or device that merely ends in ".$$$".
    if (platform::IsRegularFile(dir + name)) {
      frame::CheckIo(platform::EraseFile(dir + name));
    }
  }
}

void KeepFilesUnchanged() { State().files_kept_unchanged = true; }

bool FilesKeptUnchanged() { return State().files_kept_unchanged; }

void CloseAllQuietly() {
  LogState& state = State();
  state.main_log_open = false;
  state.list_log_open = false;
  (void)state.main_log.Close();
  (void)state.list_log.Close();
  try {
    CloseMessageFile();
  } catch (const frame::RuntimeError&) {
  }
}

}  // namespace kob::log
