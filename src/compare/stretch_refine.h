// A replaced stretch of a body made smaller: the bytes its two sides share
// are copied, and only the hunks between them are replaced.
//
// A hunk costs a record (diff::kBlockSize, 12 bytes) and its inserted bytes;
// the bytes a hunk skips cost nothing. Splitting one hunk in two around a
// shared run of g bytes therefore pays only when g exceeds a record, and
// hunks closer than that are joined (AddHunk).
//
// How a stretch is refined depends on its shape, so that the time stays
// near linear in its size:
// - the bytes its sides share at its start and its end are copied;
// - a stretch whose sides have the same number of lines is refined line by
//   line, each line against the one in its place (a changed column, a
//   rewritten list);
// - otherwise, up to kWholeStretchBytes, the longest common subsequence of
//   its bytes (byte_diff.h) gives the shared runs (a line split in two, an
//   entry inserted among changed ones);
// - beyond that, its lines are paired by their first word where that is
//   unique on both sides (a FILES.BBS line starts with the file's name), the
//   lines between such pairs in their order, and each pair line by line.
// Within a pair of lines the shared start and end are copied, and between
// them a common subsequence is sought while that keeps finding runs longer
// than a record (RefineStats).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "compare/replace.h"

namespace kob::compare {

inline constexpr std::int64_t kWholeStretchBytes = std::int64_t{64} * 1024;

// How the search within pairs of lines fares in one region: after the first
// 32 tries it goes on only while at least one in eight finds a run.
struct RefineStats {
  int tries = 0;
  int hits = 0;
};

// Adds `hunk` behind `hunks`, joined to the last one when the bytes between
// them cost less as inserted text than as a record of their own. Hunks come
// in order; a hunk with nothing to skip or insert is left out.
void AddHunk(std::vector<Replace>* hunks, const Replace& hunk);

// Adds the hunks that turn `old_bytes` into `new_bytes`, both whole lines
// (the last may lack its line end), with offsets from `old_at` and
// `new_at`.
void RefineStretch(std::string_view old_bytes, std::string_view new_bytes, std::int64_t old_at,
                   std::int64_t new_at, RefineStats* stats, std::vector<Replace>* hunks);

// True when two lines look like one line changed: they share their starts,
// at least 8 bytes and a quarter of the shorter one.
bool LinesAlike(std::string_view a, std::string_view b);

// The lines of a stretch, each with its own line end (CR LF, LF, a lone CR).
std::vector<std::string_view> SplitLines(std::string_view text);

}  // namespace kob::compare
