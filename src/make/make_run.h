// The MAKE run: the sending side. It turns the own list into one diff (a
// change diff against the copy kept by the previous run, or the whole list
// the first time), packs it, describes it in FILES.BBS, keeps the new copy and
// KOB.DAT, and runs the after-make command.
#pragma once

#include <string>

#include "frame/config.h"

namespace kob::make {

// Runs MAKE for `settings`; `interval_argument` is the command line's second
// argument (the minimum number of days between two diffs), empty when there
// is none. Returns after a normal end, also when nothing was due; stops the
// run through FatalError or a run-time error otherwise.
void MakeRun(const frame::Settings& settings, const std::string& interval_argument);

}  // namespace kob::make
