/*
 * Appends messages to a file that the first WriteMessage opens and CloseMessageFile closes. One
 * static handle and its flag carry the state between calls; the file goes by the settings and the
 * keep-unchanged switch of the logs, and a failed opening closes the logs before it stops the run.
 */
#include "log/message_file.h"

#include "frame/config.h"
#include "frame/error_text.h"
#include "frame/errors.h"
#include "frame/program_files.h"
#include "frame/screen.h"
#include "frame/text.h"
#include "log/log.h"
#include "platform/error_number.h"
#include "platform/file.h"

namespace kob::log {
namespace {

constexpr std::size_t kMaxMessageLine = 255;

platform::File message_file;
bool message_file_open = false;

void WriteLine(const std::string& line) {
  frame::CheckIo(message_file.Write((line + "\r\n").data(), line.size() + 2));
}

void OpenMessageFile() {
  const std::string& dir = CurrentSettings().ProgramDir;
  const std::string path = frame::JoinPath(dir, frame::kMessageFileName);
  // Shared with a second run that reports the run lock, like the main log.
  bool created = false;
  int rc = platform::File::OpenForAppendOrCreate(path, &message_file, &created);
  if (!frame::IoFailed(rc) && !created) rc = message_file.Write("\r\n", 2);
  if (frame::IoFailed(rc)) {
    (void)message_file.Close();
    frame::ScreenErrorLine("Kann MsgFile " + path + " nicht öffnen ! (" + frame::ErrorNumberText(rc) + ")");
    frame::ScreenEndLine();
    CloseMainLog();
    CloseListLog();
    throw frame::OrderlyStop{frame::kFailureExitCode};
  }
  // Set before the header is written: should that write fail, a later WriteMessage, such as that
  // of the run-time error report, uses this handle and does not open the file again.
  message_file_open = true;
  WriteLine(RunHeaderLine());
}

}  // namespace

void WriteMessage(const std::string& text) {
  if (FilesKeptUnchanged()) return;
  if (!message_file_open) OpenMessageFile();
  WriteLine(frame::CutToCharacters("  " + TimeStamp() + text, kMaxMessageLine));
}

void CloseMessageFile() {
  if (!message_file_open) return;
  message_file_open = false;
  frame::CheckIo(message_file.Close());
}

}  // namespace kob::log
