// The sender's state between MAKE runs, beside the kept copy in ProgramDir:
// KOB.DAT, the day of the last MAKE that got to its end, and KOB.CPL, the
// day of the last complete diff (kept only with COMPLETEEVERY set). Both hold one signed 32-bit little-endian
// day number (frame/day_number.h) and nothing else; KOB.DAT keeps exactly
// the 4 bytes other tools read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "frame/config.h"

namespace kob::make {

// The day in the state file `name` (kStateFileName, kCompleteDayFileName)
// of ProgramDir; nothing when the file is missing. A file of fewer than 4
// bytes, or one that cannot be opened or read for another reason, is a
// run-time error; one that is no regular file stops the run through
// FatalError (log::RefuseIfNotARegularFile).
std::optional<std::int32_t> ReadDayFile(const frame::Settings& settings, const std::string& name);

// LastMakeDay: KOB.DAT's day, 0 when the file is missing.
std::int32_t ReadLastMakeDay(const frame::Settings& settings);

// Writes `day` as the state file `name` of ProgramDir, by way of a new
// version in `temp_dir` (on the same file system) that is flushed and
// renamed over it. The rename is not yet forced to the disk: the caller
// syncs ProgramDir. A failing step is a run-time error.
void WriteDayFile(const frame::Settings& settings, const std::string& name, std::int32_t day,
                  const std::string& temp_dir);

}  // namespace kob::make
