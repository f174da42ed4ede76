// The runs of equal bytes that two byte strings share, in order: their
// longest common subsequence, found by Myers' O(ND) difference algorithm in
// linear space (the middle snake of "An O(ND) Difference Algorithm and Its
// Variations", 1986), within a budget of work.
//
// The budget counts the steps along diagonals. Where it runs out, the part
// of the strings still to be split is left without runs: the result is then
// a common subsequence, not the longest one, but still in order and still
// true. So the time spent on two strings is bounded whatever they hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kob::compare {

struct EqualRun {
  std::size_t a_at = 0;
  std::size_t b_at = 0;
  std::size_t size = 0;
};

// Appends the runs that `a` and `b` share, in order, offsets relative to
// their starts; takes the steps it makes from *budget, which may end below 0.
void CommonRuns(std::string_view a, std::string_view b, std::int64_t* budget, std::vector<EqualRun>* runs);

}  // namespace kob::compare
