/*
 * Splits two byte strings around a point on a shortest edit path, over and over, and collects the
 * equal stretches met on the way. Each Diff() call first takes off what both sides share at their
 * start and end, then asks MiddleSnake() for a split point and handles the halves left to right,
 * which keeps the runs in order. The whole recursion draws on one budget, the caller's own
 * variable; once it is used up, halves still lose their shared ends but are split no further.
 */
#include "compare/byte_diff.h"

#include <vector>

namespace kob::compare {
namespace {

class Differ {
 public:
  Differ(std::int64_t* budget, std::vector<EqualRun>* runs) : budget_(*budget), runs_(*runs) {}

  // The runs of a[a_at, a_end) and b[b_at, b_end), in order.
  void Diff(std::string_view a, std::size_t a_at, std::string_view b, std::size_t b_at) {
    std::size_t prefix = 0;
    while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
    if (prefix > 0) Add(a_at, b_at, prefix);
    a.remove_prefix(prefix);
    b.remove_prefix(prefix);
    a_at += prefix;
    b_at += prefix;
    std::size_t suffix = 0;
    while (suffix < a.size() && suffix < b.size() && a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix])
      ++suffix;
    a.remove_suffix(suffix);
    b.remove_suffix(suffix);
    budget_ -= static_cast<std::int64_t>(prefix + suffix);
    if (!a.empty() && !b.empty() && budget_ > 0) {
      std::size_t x = 0;
      std::size_t y = 0;
      if (MiddleSnake(a, b, &x, &y)) {
        Diff(a.substr(0, x), a_at, b.substr(0, y), b_at);
        Diff(a.substr(x), a_at + x, b.substr(y), b_at + y);
      }
    }
    // Added last because the halves' runs lie before it; a and b are now only the middle parts, so
    // their sizes lead to the suffix. For "axb" and "ayb" the runs are (0, 0, 1) and, with a_at 1
    // and one byte left, (2, 2, 1).
    if (suffix > 0) Add(a_at + a.size(), b_at + b.size(), suffix);
  }

 private:
  void Add(std::size_t a_at, std::size_t b_at, std::size_t size) {
    // A run that starts where the last one ended on both sides extends it, so a split inside equal
    // bytes leaves one run, not two.
    if (!runs_.empty() && runs_.back().a_at + runs_.back().size == a_at &&
        runs_.back().b_at + runs_.back().size == b_at) {
      runs_.back().size += size;
    } else {
      runs_.push_back(EqualRun{a_at, b_at, size});
    }
  }

  // Where a shortest edit path of a and b crosses its middle (x in a, y in
  // b): the forward and the reverse search from both ends meet there. False
  // when the budget ran out first, or when the strings share nothing.
  bool MiddleSnake(std::string_view a, std::string_view b, std::size_t* x_out, std::size_t* y_out) {
    const auto n = static_cast<std::int64_t>(a.size());
    const auto m = static_cast<std::int64_t>(b.size());
    const std::int64_t max_d = (n + m + 1) / 2;
    const std::int64_t offset = max_d;
    forward_.assign(static_cast<std::size_t>(2 * max_d + 2), -1);
    reverse_.assign(static_cast<std::size_t>(2 * max_d + 2), -1);
    // Diagonal k = x - y sits at index offset + k, and -1 marks one not reached yet. This seed is
    // what round d = 0 reads as its upper neighbour, so that the search starts at x = 0, y = 0.
    forward_[static_cast<std::size_t>(offset + 1)] = 0;
    reverse_[static_cast<std::size_t>(offset + 1)] = 0;
    const std::int64_t delta = n - m;
    const bool front = delta % 2 != 0;  // the forward search meets the reverse one
    std::int64_t k1_start = 0, k1_end = 0, k2_start = 0, k2_end = 0;
    const auto at = [](std::vector<std::int64_t>& v, std::int64_t k) -> std::int64_t& {
      return v[static_cast<std::size_t>(k)];
    };
    for (std::int64_t d = 0; d < max_d; ++d) {
      if (budget_ <= 0) return false;
      for (std::int64_t k1 = -d + k1_start; k1 <= d - k1_end; k1 += 2) {
        const std::int64_t k1_at = offset + k1;
        // Comes from diagonal k1 + 1 (x stays, a byte of b is inserted) or from k1 - 1 (x grows by
        // one, a byte of a is dropped), whichever reaches farther in a.
        std::int64_t x1 = (k1 == -d || (k1 != d && at(forward_, k1_at - 1) < at(forward_, k1_at + 1)))
                              ? at(forward_, k1_at + 1)
                              : at(forward_, k1_at - 1) + 1;
        std::int64_t y1 = x1 - k1;
        const std::int64_t from = x1;
        while (x1 < n && y1 < m && a[static_cast<std::size_t>(x1)] == b[static_cast<std::size_t>(y1)])
          ++x1, ++y1;
        budget_ -= 1 + (x1 - from);
        at(forward_, k1_at) = x1;
        if (x1 > n) {
          k1_end += 2;
        } else if (y1 > m) {
          k1_start += 2;
        } else if (front) {
          // The reverse search counts from the ends, so the same diagonal is k2 = delta - k1. With
          // n = 5 and m = 2, offset is 4 and delta 3, and k1 = 1 looks at k2 = 2, index 6.
          const std::int64_t k2_at = offset + delta - k1;
          if (k2_at >= 0 && k2_at < 2 * max_d + 2 && at(reverse_, k2_at) != -1 &&
              x1 >= n - at(reverse_, k2_at)) {
            *x_out = static_cast<std::size_t>(x1);
            *y_out = static_cast<std::size_t>(y1);
            return true;
          }
        }
      }
      for (std::int64_t k2 = -d + k2_start; k2 <= d - k2_end; k2 += 2) {
        const std::int64_t k2_at = offset + k2;
        std::int64_t x2 = (k2 == -d || (k2 != d && at(reverse_, k2_at - 1) < at(reverse_, k2_at + 1)))
                              ? at(reverse_, k2_at + 1)
                              : at(reverse_, k2_at - 1) + 1;
        std::int64_t y2 = x2 - k2;
        const std::int64_t from = x2;
        while (x2 < n && y2 < m &&
               a[static_cast<std::size_t>(n - x2 - 1)] == b[static_cast<std::size_t>(m - y2 - 1)])
          ++x2, ++y2;
        budget_ -= 1 + (x2 - from);
        at(reverse_, k2_at) = x2;
        if (x2 > n) {
          k2_end += 2;
        } else if (y2 > m) {
          k2_start += 2;
        } else if (!front) {
          const std::int64_t k1_at = offset + delta - k2;
          if (k1_at >= 0 && k1_at < 2 * max_d + 2 && at(forward_, k1_at) != -1) {
            const std::int64_t x1 = at(forward_, k1_at);
            const std::int64_t y1 = offset + x1 - k1_at;
            if (x1 >= n - x2) {
              *x_out = static_cast<std::size_t>(x1);
              *y_out = static_cast<std::size_t>(y1);
              return true;
            }
          }
        }
      }
    }
    return false;
  }

  std::int64_t& budget_;
  std::vector<EqualRun>& runs_;
  // Shared by all levels of the recursion: MiddleSnake() fills both anew and is done with them
  // before Diff() enters the halves.
  std::vector<std::int64_t> forward_;
  std::vector<std::int64_t> reverse_;
};

}  // namespace

void CommonRuns(std::string_view a, std::string_view b, std::int64_t* budget, std::vector<EqualRun>* runs) {
  Differ(budget, runs).Diff(a, 0, b, 0);
}

}  // namespace kob::compare
