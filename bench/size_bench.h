// The benchmark for one list size. For each edit pattern (scattered, block,
// append, rewrite) a sender's `kob MAKE` is measured against the floor: read
// both versions, copy the new one into the kept copy and flush it, which is
// the least MAKE must do. On the scattered pattern also against GNU diff, and
// a receiver's `kob` applying that change diff against cp of the list and
// GNU patch applying diff's output, and the packing of the complete list
// with PACKER=ZIP, the archive test included, against its steps by hand.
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
  int runs = 5;
  std::uint64_t seed = 1;
};

// Targets: MAKE within 1.2x of the floor and under 8 MB peak RSS for every
// pattern; on the scattered one a change diff, faster than GNU diff; the
// update within 2x of cp, faster than GNU patch, under 16 MB. For the other
// patterns whether kob posted a change diff or the complete list is shown.
inline constexpr double kMakeFloorLimit = 1.2;
inline constexpr double kMakeRssLimitMb = 8;
inline constexpr double kUpdateCpLimit = 2.0;
inline constexpr double kUpdateRssLimitMb = 16;
// Packing the complete list: the archive test that MAKE does (unzip of a
// copy, a byte compare) costs at most half of zip's packing, and MAKE with
// PACKER=ZIP at most 1.2x its steps done by hand (MAKE unpacked, zip, the
// test).
inline constexpr double kArchiveTestZipLimit = 0.5;
inline constexpr double kPackedMakeStepsLimit = 1.2;

// Generates the lists, measures both sides and prints their tables. Returns
// the targets, each with its verdict; a pattern on which kob fails or gives
// a wrong result is one failed verdict, and the others still run.
std::vector<TargetResult> RunSizeBench(const SizeBench& bench);

}  // namespace kob::bench
