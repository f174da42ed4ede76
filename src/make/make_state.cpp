/*
 * Loads and replaces day files of four bytes in ProgramDir. Reading turns a missing file into an
 * empty result and every other failure into an error, so a caller can tell a first run from a
 * broken one. Writing prepares the new bytes under the temporary directory and then moves them
 * onto the final name.
 */
#include "make/make_state.h"

#include "frame/coding.h"
#include "frame/errors.h"
#include "frame/program_files.h"
#include "frame/replacement_file.h"
#include "frame/text.h"
#include "log/fatal_error.h"
#include "platform/error_number.h"
#include "platform/file.h"

namespace kob::make {

std::optional<std::int32_t> ReadDayFile(const frame::Settings& settings, const std::string& name) {
  const std::string path = frame::JoinPath(settings.ProgramDir, name);
  platform::File file;
  if (const int rc = platform::File::OpenExisting(path, platform::OpenMode::kRead, &file);
      frame::IoFailed(rc)) {
    // Tested first, because a missing file is a normal answer; the remaining errors must reach the
    // two checks below.
    if (rc == platform::kFileNotFound) return std::nullopt;
    log::RefuseIfNotARegularFile(path, rc);
    frame::CheckIo(rc);
  }
  std::uint8_t bytes[4];
  frame::CheckIo(file.ReadExact(bytes, sizeof bytes));
  frame::CheckIo(file.Close());
  return static_cast<std::int32_t>(frame::DecodeFixed32(bytes));
}

std::int32_t ReadLastMakeDay(const frame::Settings& settings) {
  return ReadDayFile(settings, frame::kStateFileName).value_or(0);
}

void WriteDayFile(const frame::Settings& settings, const std::string& name, std::int32_t day,
                  const std::string& temp_dir) {
  frame::ReplacementFile file;
  frame::CheckIo(file.Create(frame::JoinPath(settings.ProgramDir, name), frame::JoinPath(temp_dir, name)));
  std::uint8_t bytes[4];
  frame::PutFixed32(bytes, static_cast<std::uint32_t>(day));
  frame::CheckIo(file.file().Write(bytes, sizeof bytes));
  // Flushing comes before the rename, or a crash could leave the final name on a file whose bytes
  // never reached the disk.
  file.Flush(std::nullopt);
  frame::CheckIo(platform::RenameFile(file.temp_path(), frame::JoinPath(settings.ProgramDir, name)));
  file.Keep();
}

}  // namespace kob::make
