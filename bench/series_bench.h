// The series benchmark: 200 successive versions of one list made into change
// diffs by a sender, all of them put into a receiver's INPATH in the order
// that makes kob work hardest (newest first, one applying pass per diff), and
// one kob run timed that applies them all. A second run takes them oldest
// first, for comparison.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "measure.h"

namespace kob::bench {

struct SeriesBench {
  std::string kob;
  std::string dir;        // an empty scratch directory of its own
  std::string tmpfs_dir;  // an empty directory on a tmpfs, for INPATH
  std::int64_t list_bytes = 1 << 20;
  int versions = 200;  // at most 364, so that all days fall in one year
  std::uint64_t seed = 1;
};

// Prints the runs' times, peak RSS and passes. Returns a verdict for each run:
// the receiver's list must end as the sender's, bytes and time.
std::vector<TargetResult> RunSeriesBench(const SeriesBench& bench);

}  // namespace kob::bench
