// A line comparison that anchors on unique lines, for stretches where the
// greedy look-ahead (line_compare.h) is plainly wasteful: a line that
// repeats in every entry (a separator) lets it match one entry against the
// next and send the rest of the list again.
//
// The lines come as one hash each. Within a stretch of both lists, the lines
// at its ends that agree are paired first; then the lines that occur exactly
// once on each side are paired where they keep their order (the longest
// increasing run of them), and every gap between two such anchors is a
// stretch of its own, where lines repeated in the whole stretch may be
// unique again. A stretch without such lines is compared in full while it is
// small, else left unpaired. The pairs are found by hash alone; their user
// (region_script.h) checks each pair's bytes.
#pragma once

#include <cstdint>
#include <vector>

namespace kob::compare {

inline constexpr std::uint32_t kUnpaired = 0xFFFFFFFF;

struct Alignment {
  // For each line of the current list, the kept line it is paired with, or
  // kUnpaired. Paired kept lines rise with the current lines.
  std::vector<std::uint32_t> kept_of_current;
  std::uint32_t kept_lines = 0;
};

// Aligns the lines of two lists given by their lines' hashes.
Alignment AlignHashes(const std::vector<std::uint64_t>& current, const std::vector<std::uint64_t>& kept);

}  // namespace kob::compare
