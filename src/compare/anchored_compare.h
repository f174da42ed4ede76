// A line comparison that anchors on unique lines, for lists where the greedy
// look-ahead (line_compare.h) is plainly wasteful: a line that repeats in
// every entry (a separator) lets it match one entry against the next and
// send the rest of the list again.
//
// Both lists are read whole into one hash per line. Within a stretch of
// both, the lines at its ends that agree are paired first; then the lines
// that occur exactly once on each side are paired where they keep their
// order (the longest increasing run of them), and every gap between two such
// anchors is a stretch of its own, where lines repeated in the whole list may
// be unique again. A stretch without such lines is compared in full while it
// is small, else left unpaired. The pairs are found by hash alone; the
// script (edit_script.h) checks each pair's bytes.
#pragma once

#include <cstdint>
#include <vector>

namespace kob::compare {

class ListFile;

// The memory the comparison may take; larger lists are not aligned.
inline constexpr std::int64_t kAnchoredMemoryLimit = std::int64_t{64} << 20;

inline constexpr std::uint32_t kUnpaired = 0xFFFFFFFF;

struct Alignment {
  // For each line of the current list, the kept line it is paired with, or
  // kUnpaired. Paired kept lines rise with the current lines.
  std::vector<std::uint32_t> kept_of_current;
  std::uint32_t kept_lines = 0;
};

enum class AlignOutcome {
  kAligned,
  kTooLarge,  // the lists have too many lines for kAnchoredMemoryLimit
};

// Aligns the lines of `current` with those of `kept` (both read from their
// start, as line_reader.h splits them). After a failed read (list_file.h)
// the alignment is of the lines read before it.
AlignOutcome AlignLists(ListFile* current, ListFile* kept, Alignment* alignment);

// The same for lists given by their lines' hashes; for tests.
Alignment AlignHashes(const std::vector<std::uint64_t>& current, const std::vector<std::uint64_t>& kept);

}  // namespace kob::compare
