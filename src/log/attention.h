// Problems that need a person: a diff or archive that was refused or could
// not be unpacked, one that has waited too long, a list changed on the
// receiver, an after-make command that failed. Such a problem lasts from run
// to run until someone acts, so the run says it where a cron job or a
// systemd unit makes it heard: standard error, the log (kind "?") and the
// message file.
#pragma once

#include <string>

namespace kob::log {

// Reports the problem `text`. `key` names the problem from run to run (the
// same file in the same state gives the same key), so that one that lasts can
// be told from one that is new.
void NeedsAttention(const std::string& key, const std::string& text);

}  // namespace kob::log
