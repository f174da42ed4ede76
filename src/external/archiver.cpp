/*
 * Fills an archiver template with shell-quoted names and runs the result inside a work directory.
 * RunArchiver notes the current directory, enters the work directory, runs the command under the
 * given bounds and goes back before it returns. The current directory belongs to the whole
 * process, so between the two changes a relative path, the archive's included, counts from the
 * work directory.
 */
#include "external/archiver.h"

#include "external/shell_quote.h"
#include "frame/errors.h"
#include "frame/screen.h"
#include "frame/text.h"
#include "platform/archiver_process.h"
#include "platform/directory.h"
#include "platform/process.h"

namespace kob::external {

std::string ArchiverCommand(const std::string& template_text, const std::string& archive,
                            const std::string& file_list) {
  // "%F" is looked for only in the template's own text, never inside the
  // inserted archive name.
  const std::size_t a = frame::UpperStr(template_text).find("%A");
  if (a == std::string::npos) return ReplacePlaceholder(template_text, "%F", file_list);
  // Cutting at %A keeps the inserted archive name out of the search: "arj a %A @%F" splits into
  // "arj a " and " @%F", and with A.ARJ and L.TXT gives "arj a A.ARJ @L.TXT".
  const std::string before = template_text.substr(0, a);
  const std::string after = template_text.substr(a + 2);
  // Just one %F is replaced, so one found before %A leaves a later one as it stands.
  const bool f_before = frame::UpperStr(before).find("%F") != std::string::npos;
  return (f_before ? ReplacePlaceholder(before, "%F", file_list) : before) + ShellQuote(archive) +
         (f_before ? after : ReplacePlaceholder(after, "%F", file_list));
}

platform::CommandResult RunArchiver(const frame::Settings& settings, const std::string& archive,
                                    const std::string& file_list, const std::string& work_dir,
                                    frame::PackerIndex archiver, Direction direction,
                                    const std::string& shown_archive,
                                    const platform::ArchiverBounds& bounds) {
  const bool pack = direction == Direction::kPack;
  frame::ScreenLine((pack ? "Packe " : "Entpacke ") + (shown_archive.empty() ? archive : shown_archive));
  std::string saved_dir;
  frame::CheckIo(platform::CurrentDirectory(&saved_dir));
  // Its directory is named as the run sees it, before the change below.
  platform::ArchiverBounds absolute = bounds;
  if (!bounds.write_dir.empty() && bounds.write_dir[0] != '/')
    absolute.write_dir = frame::JoinPath(saved_dir, bounds.write_dir);
  if (!work_dir.empty()) frame::CheckIo(platform::ChangeDirectory(work_dir));

  const std::string& template_text = pack ? settings.PackerCmd[archiver] : settings.UnpackerCmd[archiver];
  // Unpacking passes an empty file list, which makes a %F in an unpack template disappear.
  const std::string command = ArchiverCommand(template_text, archive, pack ? file_list : "");
  const platform::CommandResult result =
      platform::RunArchiverProcess(platform::CommandProcessor(), command + " > /dev/null", absolute);

  // Done whatever the result says, so that a failed archiver does not leave the run in the work
  // directory.
  frame::CheckIo(platform::ChangeDirectory(saved_dir));  // also raises a stop signal
  return result;
}

}  // namespace kob::external
