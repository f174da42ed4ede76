// The series benchmark: 240 successive versions of one list made into change
// diffs by a sender, put into a receiver's INPATH in the order that makes
// kob work hardest (newest first), and the kob run timed that applies them
// all, against the run that applies the first quarter of them: a chain must
// take roughly linear time, not one pass per diff. A third run takes them
// oldest first, for comparison.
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
  int versions = 240;  // at most 364, so that all days fall in one year
  int runs = 3;        // of each update run; the median counts
  std::uint64_t seed = 1;
};

// Prints the runs' times, peak RSS and passes. Returns a verdict for each run
// (the receiver's list must end as the sender's, bytes and time) and the
// target for the time ratio of the whole chain to its first quarter: at most
// 1.25 times the ratio of their lengths.
std::vector<TargetResult> RunSeriesBench(const SeriesBench& bench);

}  // namespace kob::bench
