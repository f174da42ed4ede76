// The packed sizes: for pairs of list versions, what a receiver downloads
// from kob (its diff zipped with zip -9, the size of the archive), with the
// default diff and with DIFFSTYLE=SMALLEST, against what other tools send
// for the same change: xdelta3 -e -9 -s old new (its output taken as it is,
// it compresses itself) and GNU diff's output through gzip -9. Every diff kob
// writes is also applied by a kob receiver, which must rebuild the new list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "measure.h"

namespace kob::bench {

struct PackedBench {
  std::string kob;
  std::string dir;        // an empty scratch directory of its own
  std::string filelists;  // the real lists (../shared/filelists); their rows are left out when missing
  std::string diff_tool;
  std::string xdelta_tool;
  std::string zip_tool;
  std::int64_t pattern_bytes = 10 << 20;  // the generated patterns, with CR LF and with LF ends
  std::int64_t big_bytes = 100 << 20;     // the generated scattered pair as large as this; 0 leaves it out
  std::uint64_t seed = 1;
};

// Targets: by default the real ZFILES version pair below diff | gzip -9;
// with DIFFSTYLE=SMALLEST that pair and the large generated pair within
// 1.1x of xdelta3, and every row below diff | gzip -9.
inline constexpr double kSmallestXdeltaLimit = 1.1;

// Prints the table; returns the targets. A pair on which kob fails, or whose
// diff does not rebuild the new list, is a failed verdict.
std::vector<TargetResult> RunPackedSizes(const PackedBench& bench);

}  // namespace kob::bench
