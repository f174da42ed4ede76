// What the end-to-end tests share beyond running kob: the banner every
// screen starts with, configurations whose archivers a run can call, a
// calendar of test days with the diffs and KOB.DAT bytes that go with it,
// and the trees of directories and versions of files a run may leave.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kob_setup.h"
#include "platform/date_time.h"

namespace kob::testing {

// The lines every screen of kob starts with.
inline const std::string kBanner = "\nKOB - Tamvoro V1.73\n\n";

// Gives this process the time zone every kob run gets (Europe/Berlin), so
// that the local file times a test sets and reads are the ones kob sees.
void UseKobTimeZone();

// Day 1 is 1 March 2025; later days run on into the following months.
// Every day's time is 10:20:30 local time. Time() is the same, packed.
platform::DateTime Day(int day);
platform::PackedTime Time(int day);

// The test day that is tomorrow by the clock: newer than any file a test
// writes, and within the 48 hours ahead of the clock that a receiver takes.
int Tomorrow();

// KOB.DAT as a MAKE run on day `day` leaves it.
std::string KobDat(int day);

// A diff of `list` from the version of day `from` (0: a complete diff) to
// that of day `to`, with `body` after the header; NSize is the body's size.
std::string Diff(const std::string& list, int from, int to, const std::string& body);

// The same with `n_size` as NSize: the size of the list a change diff gives.
std::string Diff(const std::string& list, int from, int to, const std::string& body, std::int32_t n_size);

// A change diff whose new list is `text`, whatever the old one held; NSize
// is the size of `text`.
std::string ReplacingDiff(const std::string& list, int from, int to, const std::string& text);

// Everything below `root`: each entry's path from `root` with, for a file,
// its bytes and last-write time, for a symlink its target, for a directory
// "<dir>". Two equal trees mean that nothing was created, changed or
// removed in between.
std::map<std::string, std::string> DirectoryTree(const std::string& root);

// A version a file may have: its bytes and, when set, its time.
struct Version {
  std::string bytes;
  std::optional<platform::PackedTime> time;
};

}  // namespace kob::testing
