// The packed sizes of the real pairs (../shared/filelists): what a receiver
// downloads from kob for one change (its diff zipped with zip -9 -X, the
// size of the archive), with the default diff and with DIFFSTYLE=SMALLEST,
// against what other tools send for the same change: xdelta3 -e -9 -s old
// new (its output taken as it is, it compresses itself) and GNU diff's
// output through gzip -9. Every diff kob writes is also applied by a kob
// receiver, which must rebuild the new list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "measure.h"
#include "result_table.h"

namespace kob::bench {

struct PackedBench {
  std::string kob;
  std::string dir;        // an empty scratch directory of its own
  std::string filelists;  // the real lists (../shared/filelists); their rows are left out when missing
  std::string diff_tool;
  std::string xdelta_tool;
  std::string zip_tool;
};

// Targets: by default the ZFILES version pair below diff | gzip -9; with
// DIFFSTYLE=SMALLEST every pair below diff | gzip -9, the geometric mean of
// the pairs' size over xdelta3's at most kSmallestXdeltaMean, and the
// Z-SYSTEM issues 001 -> 002 below xdelta3.
inline constexpr double kSmallestXdeltaMean = 1.15;

// Prints the rows as they are measured and adds them to the table; returns
// the targets. A pair on which kob fails, or whose diff does not rebuild
// the new list, is a failed verdict.
std::vector<TargetResult> RunPackedSizes(const PackedBench& bench, ResultTable* table);

}  // namespace kob::bench
