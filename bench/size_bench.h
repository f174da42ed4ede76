// The benchmark for one list size: a sender's `kob MAKE` against the floor
// (cat of both versions, cp of the new one) and GNU diff, then a receiver's
// `kob` applying that change diff against cp of the list and GNU patch
// applying diff's output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "measure.h"

namespace kob::bench {

struct SizeBench {
  std::string kob;         // the built kob
  std::string dir;         // an empty scratch directory of its own
  std::string diff_tool;   // GNU diff
  std::string patch_tool;  // GNU patch
  std::int64_t list_bytes = 0;
  double change_rate = 0.001;  // share of lines changed, inserted or deleted
  int runs = 5;
  std::uint64_t seed = 1;
};

// Generates the lists, measures both sides and prints their tables. Returns
// the targets, each with its verdict. Ends the benchmark through Die() when a
// run fails or a result differs from the new list.
std::vector<TargetResult> RunSizeBench(const SizeBench& bench);

}  // namespace kob::bench
