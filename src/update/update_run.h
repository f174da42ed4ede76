// The update run: the receiving side, and the program's default mode. It
// unpacks the incoming diffs in INPATH, applies in passes every diff that fits
// its list in LISTPATH, reports those that do not fit, and cleans up.
#pragma once

#include "frame/config.h"

namespace kob::update {

class TrustedKeys;

// Runs the update for `settings`, with the keys of its TRUST= lines
// (TrustedKeys::Load). Returns when done; stops the run through FatalError
// or a run-time error otherwise.
void UpdateRun(const frame::Settings& settings, const TrustedKeys& trusted);

}  // namespace kob::update
