// The benchmark for one list size. For each edit pattern (list_pairs.h) a
// sender's `kob MAKE` is measured in both diff styles against the floor:
// read both versions, copy the new one into the kept copy and flush it,
// which is the least MAKE must do; what it sends is zipped and set against
// xdelta3 -9. On the scattered pattern also GNU diff, and a receiver's `kob`
// applying that change diff against cp of the list and GNU patch applying
// diff's output, and the packing of the complete list with PACKER=ZIP, the
// archive test included, against its steps by hand. Every diff kob writes
// is applied by a kob receiver, which must rebuild the new list and its time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "list_pairs.h"
#include "measure.h"
#include "result_table.h"

namespace kob::bench {

struct SizeBench {
  std::string kob;          // the built kob
  std::string dir;          // an empty scratch directory of its own
  std::string diff_tool;    // GNU diff
  std::string patch_tool;   // GNU patch
  std::string zip_tool;     // zip
  std::string xdelta_tool;  // xdelta3, or "" to leave its column empty
  std::int64_t list_bytes = 0;
  std::vector<Pattern> patterns{};
  int runs = 5;
  std::uint64_t seed = 1;
};

// Targets: for lists up to 100 MB, MAKE within 1.3x of the floor by
// default and 1.5x with DIFFSTYLE=SMALLEST, of the floor with the list
// written twice where the diff it posts is at least half as large as the
// list (rewrite, changed: the list goes out twice, as the kept copy and in
// the diff, which no run can do at the floor's cost); at any size peak RSS below
// 16 MB by default and 64 MB with DIFFSTYLE=SMALLEST; on the scattered
// pattern a change diff, faster than GNU diff; the update within 2x of cp,
// faster than GNU patch, under 16 MB.
inline constexpr double kMakeFloorLimit = 1.3;
inline constexpr double kSmallestFloorLimit = 1.5;
inline constexpr double kMakeRssLimitMb = 16;
inline constexpr double kSmallestRssLimitMb = 64;
inline constexpr std::int64_t kTimedUpToBytes = std::int64_t{100} << 20;
// A posted diff at least this part of the list writes the list twice.
inline constexpr double kWrittenTwiceShare = 0.5;
inline constexpr double kUpdateCpLimit = 2.0;
inline constexpr double kUpdateRssLimitMb = 16;
// Packing the complete list: the archive test that MAKE does (unzip of a
// copy, a byte compare) costs at most half of zip's packing, and MAKE with
// PACKER=ZIP at most 1.2x its steps done by hand (MAKE unpacked, zip, the
// test).
inline constexpr double kArchiveTestZipLimit = 0.5;
inline constexpr double kPackedMakeStepsLimit = 1.2;

// Generates the lists, measures both sides, prints their figures and adds
// the rows of the table. Returns the targets, each with its verdict; a
// pattern on which kob fails or gives a wrong result is one failed verdict,
// and the others still run.
std::vector<TargetResult> RunSizeBench(const SizeBench& bench, ResultTable* table);

}  // namespace kob::bench
