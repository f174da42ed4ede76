// The waiting-diffs benchmark: a receiver whose INPATH holds 1000, 2000,
// 4000 and 8000 diffs that cannot be applied yet (change diffs of series
// whose first diff is missing, most unpacked, some as ZIP archives whose
// names share their last two digits with unpacked diffs of other days). One
// `kob` run is timed for each; it applies nothing, and its clean-up must
// leave INPATH as it was. Its time must grow about linearly with the number
// of diffs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "measure.h"

namespace kob::bench {

struct WaitingBench {
  std::string kob;
  std::string dir;                                     // an empty scratch directory of its own
  std::string zip_tool;                                // Info-ZIP zip, for the archives
  std::vector<int> counts = {1000, 2000, 4000, 8000};  // multiples of 250, the first the base
  std::uint64_t seed = 1;
};

// Prints one line per count. Targets: INPATH unchanged after every run, and
// the time ratio of the last count to the first at most 1.25 times the
// ratio of the counts.
std::vector<TargetResult> RunWaitingBench(const WaitingBench& bench);

}  // namespace kob::bench
