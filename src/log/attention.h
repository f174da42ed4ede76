// Problems that need a person: a diff or archive that was refused or could
// not be unpacked, one that has waited too long, a list changed on the
// receiver, an after-make command that failed. Such a problem lasts from run
// to run until someone acts, and the run says it where a cron job or a
// systemd unit makes it heard, but not so often that its mails are ignored:
//
// - the first run that sees it says it on standard error, in the log (kind
//   "?") and in the message file; so does the first run of each later day
//   while it lasts;
// - every other run that sees it logs it (kind "?") and shows it on
//   standard output;
// - a problem that a run of its kind no longer sees is forgotten, so that it
//   is new when it comes back;
// - every run that ends while a problem of its kind lasts ends with
//   frame::kAttentionExitCode.
//
// Leftovers, diffs that can never apply any more (applied already, or older
// than their list), are said once (log kind "?", standard output, with
// WRITEMSG the message file) and then kept quiet about while they lie there.
//
// What earlier runs said is kept in KOB.ATT in the program directory
// (log/attention_state.h), written at the end of a run that got there, and
// only when it changed. A damaged KOB.ATT is said (standard error, log) and
// started afresh. Without StartAttention (--check, --status, tests) every
// problem is said, and nothing is kept.
#pragma once

#include <string>
#include <vector>

#include "log/attention_state.h"

namespace kob::log {

// Starts the bookkeeping of a run of `run` on the current settings'
// program directory, after the log is open: reads KOB.ATT.
void StartAttention(RunKind run);

// Reports the problem `text`. `key` names the problem from run to run: the
// same file in the same state gives the same key (FileProblemKey), so that
// one that lasts can be told from one that is new.
void NeedsAttention(const std::string& key, const std::string& text);

// Names the leftover `text` unless an earlier run named the one of `key`.
void Leftover(const std::string& key, const std::string& text);

// Ends the bookkeeping of a run that got to its end: forgets what it did not
// see, and writes KOB.ATT when that changed anything. True when a problem
// lasts. Does nothing and gives false without StartAttention.
bool FinishAttention();

// A key for the file at `path` in its present state: its name, last-write
// time and size, as "QX123456.005 vom 01.03.2025 10:20:30, 1234 Bytes"; a
// file of the same name with another time or size gives another key. The
// name alone for an entry that cannot be looked at. A symlink is taken as
// itself.
std::string FileVersionKey(const std::string& path);

// FileVersionKey(path) + " " + what: the key of the problem `what` of a
// file.
std::string FileProblemKey(const std::string& path, const std::string& what);

// The problems KOB.ATT of `program_dir` holds, for --status, which changes
// nothing; none when it is missing or damaged (*damaged_line then tells
// the line). Reading it as ReadAttentionFile does.
std::vector<AttentionEntry> LastingProblems(const std::string& program_dir, int* damaged_line);

}  // namespace kob::log
