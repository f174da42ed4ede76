// Lines made to collide in the line hash: MAKE on two lists of 16-byte
// lines that all hash alike under the hash's key of old, against lists of
// lines of the same shape that do not. Once with kob as it is, whose key is
// drawn at random for each run, so that the lines do not collide; once with
// kob given that old key (bench/fixed_key_shim.cpp preloaded), so that they
// do, and the look-ahead's lookups meet nothing but equal hashes: the most
// its bound on them allows. Both styles.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "measure.h"

namespace kob::bench {

struct CollideBench {
  std::string kob;
  std::string dir;        // an empty scratch directory of its own
  std::string fixed_key;  // the shim's path, preloaded into kob
  int lines = 16000;      // of each list
  int runs = 3;
  std::uint64_t seed = 1;
};

// Target: with either key, colliding lines take at most kCollideLimit times
// as long as the lines of the same shape.
inline constexpr double kCollideLimit = 3.0;

std::vector<TargetResult> RunCollideBench(const CollideBench& bench);

}  // namespace kob::bench
