// The external archivers, run through the command processor named by COMSPEC
// with the configured pack and unpack templates.
#pragma once

#include <string>

#include "frame/config.h"
#include "platform/archiver_process.h"
#include "platform/process.h"

namespace kob::external {

enum class Direction { kPack, kUnpack };

// The command of a template: the first "%A" (in any case) replaced by the
// archive, then the first "%F" of the template's own text by the file list,
// each shell-quoted where needed. Later placeholders stay as they are.
std::string ArchiverCommand(const std::string& template_text, const std::string& archive,
                            const std::string& file_list);

// Shows "Packe <archive>" or "Entpacke <archive>" (`shown_archive` in place
// of the archive when it is given: the name the archive will have), changes
// to `work_dir` (when not empty), runs the pack or unpack template of
// `archiver` (1 to 5) through the command processor (platform::CommandProcessor)
// with its normal output discarded, and changes back. The archiver never
// outlives the call, nor the run, and holds the run lock while it runs
// (platform/archiver_process.h); `bounds` confine and bound what it writes.
// Returns the start error (0 when the command processor was started and
// has ended), its exit status, which is the archiver's when the command is
// the archiver alone, and whether it exceeded its bound; a status other
// than 0 means that the archiver failed, and what it wrote may be
// incomplete. A directory that cannot be entered or re-entered is a
// run-time error, and so is a stop signal that came while the archiver ran
// (frame::CheckStop).
[[nodiscard]] platform::CommandResult RunArchiver(const frame::Settings& settings, const std::string& archive,
                                                  const std::string& file_list, const std::string& work_dir,
                                                  frame::PackerIndex archiver, Direction direction,
                                                  const std::string& shown_archive = "",
                                                  const platform::ArchiverBounds& bounds = {});

}  // namespace kob::external
