// The index of a look-ahead window (line_compare.h): from a line's text to
// the first position in the window where a line of that text stands.
//
// Open addressing over a table kept at least twice as large as the lines
// recorded; it starts small and doubles with a long difference. A slot
// belongs to the index only while its generation is the current one, so
// emptying it costs nothing, however many differences there are. Texts are
// told apart by their hashes (line_hash.h) and, where hashes agree, by
// `same(position)`: whether the line at a recorded position is the one asked
// for.
//
// Different texts of one 64-bit hash are a chance of about 2^-64 a pair
// under the run's random key. Should more than kMaxUnequalTexts of them meet
// all the same, a lookup compares no more of them, and a further text of
// that hash is not recorded: its lines then find no match in the window
// (the body stays valid), and no list content makes a lookup cost more than
// a few comparisons.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kob::compare {

inline constexpr int kMaxUnequalTexts = 8;

class FirstPositionIndex {
 public:
  FirstPositionIndex();

  // The first recorded position of a line with this hash that `same`
  // accepts, or -1.
  template <typename Same>
  int Find(std::uint64_t hash, const Same& same) const {
    int unequal = 0;
    for (std::size_t at = hash & Mask(); slots_[at].generation == generation_; at = (at + 1) & Mask()) {
      if (slots_[at].hash != hash) continue;
      if (same(static_cast<int>(slots_[at].position))) return static_cast<int>(slots_[at].position);
      if (++unequal == kMaxUnequalTexts) break;
    }
    return -1;
  }

  // Records `position` unless a line that `same` accepts is recorded, or
  // kMaxUnequalTexts other texts of this hash are.
  template <typename Same>
  void Insert(std::uint64_t hash, int position, const Same& same) {
    std::size_t at = hash & Mask();
    int unequal = 0;
    for (; slots_[at].generation == generation_; at = (at + 1) & Mask()) {
      if (slots_[at].hash != hash) continue;
      if (same(static_cast<int>(slots_[at].position)) || ++unequal == kMaxUnequalTexts) return;
    }
    slots_[at] = Slot{generation_, static_cast<std::uint32_t>(position), hash};
    if (++used_ * 2 > slots_.size()) Grow();
  }

  // Has the memory where a lookup of `hash` begins brought into the cache
  // while other work goes on: the lookups of a long difference miss the
  // cache, and several such misses then overlap.
  void Prefetch(std::uint64_t hash) const { __builtin_prefetch(&slots_[hash & Mask()]); }

  // Forgets every position recorded.
  void Clear();

 private:
  struct Slot {
    std::uint32_t generation = 0;
    std::uint32_t position = 0;
    std::uint64_t hash = 0;
  };

  std::size_t Mask() const { return slots_.size() - 1; }
  void Grow();

  std::vector<Slot> slots_;
  std::size_t used_ = 0;
  std::uint32_t generation_ = 1;
};

}  // namespace kob::compare
