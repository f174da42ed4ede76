#include "compare/anchored_compare.h"

#include <algorithm>

namespace kob::compare {
namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFF;
constexpr std::uint32_t kMany = 0xFFFFFFFE;
constexpr std::uint32_t kManyOld = 0x80000000;  // flag on Slot::old_first
// A stretch without unique lines is compared in full up to this many cells.
constexpr std::int64_t kFullCompareCells = std::int64_t{1} << 20;
// Gaps inside gaps are followed this deep, at most.
constexpr int kMaxDepth = 200;

struct Stretch {
  std::uint32_t old_begin, old_end, new_begin, new_end;
  bool empty() const { return old_begin == old_end || new_begin == new_end; }
};

// A table slot: the first kept line of a text in the stretch (with kManyOld
// when there are more), and its current line (kNone, an index, or kMany).
struct Slot {
  std::uint32_t old_first = kNone;
  std::uint32_t new_state = kNone;
};

std::size_t TableSize(std::uint32_t lines) {
  std::size_t size = 16;
  while (size < std::size_t{lines} + lines / 3) size *= 2;
  return size;
}

class Aligner {
 public:
  Aligner(const std::vector<std::uint64_t>& current, const std::vector<std::uint64_t>& kept,
          std::vector<std::uint32_t>* pairs)
      : new_(current),
        old_(kept),
        pairs_(*pairs),
        work_left_(64 * static_cast<std::int64_t>(current.size() + kept.size()) + (1 << 20)) {}

  void Run() {
    Align(Stretch{0, static_cast<std::uint32_t>(old_.size()), 0, static_cast<std::uint32_t>(new_.size())}, 0);
  }

 private:
  void Align(Stretch s, int depth) {
    while (!s.empty() && old_[s.old_begin] == new_[s.new_begin]) pairs_[s.new_begin++] = s.old_begin++;
    while (!s.empty() && old_[s.old_end - 1] == new_[s.new_end - 1]) pairs_[--s.new_end] = --s.old_end;
    if (s.empty() || depth > kMaxDepth || work_left_ < 0) return;
    work_left_ -= std::int64_t{s.old_end - s.old_begin} + (s.new_end - s.new_begin);
    if (!PairUniqueLines(s)) {
      CompareInFull(s);
      return;
    }
    // The anchors are now the paired lines of the stretch; align the gaps.
    std::uint32_t old_at = s.old_begin;
    std::uint32_t new_at = s.new_begin;
    for (std::uint32_t j = s.new_begin; j < s.new_end; ++j) {
      if (pairs_[j] == kUnpaired) continue;
      const Stretch gap{old_at, pairs_[j], new_at, j};
      if (!gap.empty()) Align(gap, depth + 1);
      old_at = pairs_[j] + 1;
      new_at = j + 1;
    }
    const Stretch last{old_at, s.old_end, new_at, s.new_end};
    if (!last.empty()) Align(last, depth + 1);
  }

  // Pairs the lines that occur once on each side of the stretch, as far as
  // they keep their order. False when there are none.
  bool PairUniqueLines(const Stretch& s) {
    std::vector<std::uint32_t> candidates = UniqueLines(s);
    if (candidates.empty()) return false;
    // The longest run of candidates whose kept lines rise (patience sorting);
    // pairs_ holds each candidate's kept line meanwhile.
    std::vector<std::uint32_t> tops;
    std::vector<std::uint32_t> back(candidates.size());
    for (std::uint32_t k = 0; k < candidates.size(); ++k) {
      const std::uint32_t value = pairs_[candidates[k]];
      const auto pile =
          std::lower_bound(tops.begin(), tops.end(), value,
                           [&](std::uint32_t top, std::uint32_t v) { return pairs_[candidates[top]] < v; });
      back[k] = pile == tops.begin() ? kNone : *(pile - 1);
      if (pile == tops.end()) {
        tops.push_back(k);
      } else {
        *pile = k;
      }
    }
    std::vector<bool> chosen(candidates.size());
    for (std::uint32_t k = tops.back(); k != kNone; k = back[k]) chosen[k] = true;
    for (std::uint32_t k = 0; k < candidates.size(); ++k) {
      if (!chosen[k]) pairs_[candidates[k]] = kUnpaired;
    }
    return true;
  }

  // The current lines of the stretch whose text occurs once on each side,
  // in order, with pairs_ set to their kept line.
  std::vector<std::uint32_t> UniqueLines(const Stretch& s) {
    std::vector<Slot> table(TableSize(s.old_end - s.old_begin));
    const std::size_t mask = table.size() - 1;
    const auto find = [&](std::uint64_t hash) -> Slot& {
      std::size_t at = hash & mask;
      while (table[at].old_first != kNone && old_[table[at].old_first & ~kManyOld] != hash)
        at = (at + 1) & mask;
      return table[at];
    };
    for (std::uint32_t i = s.old_begin; i < s.old_end; ++i) {
      Slot& slot = find(old_[i]);
      slot.old_first = slot.old_first == kNone ? i : (slot.old_first | kManyOld);
    }
    for (std::uint32_t j = s.new_begin; j < s.new_end; ++j) {
      Slot& slot = find(new_[j]);
      if (slot.old_first == kNone || (slot.old_first & kManyOld) != 0) continue;
      slot.new_state = slot.new_state == kNone ? j : kMany;
    }
    std::vector<std::uint32_t> candidates;
    for (std::uint32_t j = s.new_begin; j < s.new_end; ++j) {
      const Slot& slot = find(new_[j]);
      if (slot.new_state != j) continue;
      pairs_[j] = slot.old_first;
      candidates.push_back(j);
    }
    return candidates;
  }

  // A longest common run of lines by a full table, for small stretches.
  void CompareInFull(const Stretch& s) {
    const std::size_t rows = s.old_end - s.old_begin;
    const std::size_t cols = s.new_end - s.new_begin;
    if (static_cast<std::int64_t>((rows + 1) * (cols + 1)) > kFullCompareCells) return;
    // length[(r * (cols + 1)) + c]: common lines of old lines from r on and
    // new lines from c on. No stretch is long enough on both sides to
    // overflow 16 bits.
    std::vector<std::uint16_t> length((rows + 1) * (cols + 1));
    const auto at = [cols](std::size_t r, std::size_t c) { return r * (cols + 1) + c; };
    for (std::size_t r = rows; r-- > 0;) {
      for (std::size_t c = cols; c-- > 0;) {
        length[at(r, c)] = old_[s.old_begin + r] == new_[s.new_begin + c]
                               ? static_cast<std::uint16_t>(length[at(r + 1, c + 1)] + 1)
                               : std::max(length[at(r + 1, c)], length[at(r, c + 1)]);
      }
    }
    for (std::size_t r = 0, c = 0; r < rows && c < cols;) {
      if (old_[s.old_begin + r] == new_[s.new_begin + c]) {
        pairs_[s.new_begin + c] = s.old_begin + static_cast<std::uint32_t>(r);
        ++r, ++c;
      } else if (length[at(r + 1, c)] >= length[at(r, c + 1)]) {
        ++r;
      } else {
        ++c;
      }
    }
  }

  const std::vector<std::uint64_t>& new_;
  const std::vector<std::uint64_t>& old_;
  std::vector<std::uint32_t>& pairs_;
  std::int64_t work_left_;
};

}  // namespace

Alignment AlignHashes(const std::vector<std::uint64_t>& current, const std::vector<std::uint64_t>& kept) {
  Alignment alignment;
  alignment.kept_lines = static_cast<std::uint32_t>(kept.size());
  alignment.kept_of_current.assign(current.size(), kUnpaired);
  Aligner(current, kept, &alignment.kept_of_current).Run();
  return alignment;
}

}  // namespace kob::compare
