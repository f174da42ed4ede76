// The index of a look-ahead window (line_compare.h): from a line's text to
// the first position in the window where a line of that text stands.
//
// Open addressing over a table kept at least twice as large as the lines
// recorded; it starts small and doubles with a long difference. A slot
// takes 8 bytes (the upper half of the hash, the generation, the position),
// so that the lookups of a long difference, which miss the cache, touch
// little memory. A slot belongs to the index only while its generation is
// the current one, so emptying it costs nothing, however many differences
// there are. Texts are told apart by their hashes (line_hash.h; a slot's
// whole hash is its position's, `hash_at(position)`) and, where hashes
// agree, by `same(position)`: whether the line at a recorded position is
// the one asked for.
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
  // Positions are below kMaxPositions.
  static constexpr int kMaxPositions = 1 << 16;

  FirstPositionIndex();

  // The first recorded position of a line with this hash that `same`
  // accepts, or -1. `hash_at(position)` is the hash of a recorded position.
  template <typename HashAt, typename Same>
  int Find(std::uint64_t hash, const HashAt& hash_at, const Same& same) const {
    int unequal = 0;
    const auto tag = Tag(hash);
    for (std::size_t at = hash & Mask(); slots_[at].generation == generation_; at = (at + 1) & Mask()) {
      const int position = slots_[at].position;
      if (slots_[at].tag != tag || hash_at(position) != hash) continue;
      if (same(position)) return position;
      if (++unequal == kMaxUnequalTexts) break;
    }
    return -1;
  }

  // Records `position` unless a line that `same` accepts is recorded, or
  // kMaxUnequalTexts other texts of this hash are.
  template <typename HashAt, typename Same>
  void Insert(std::uint64_t hash, int position, const HashAt& hash_at, const Same& same) {
    std::size_t at = hash & Mask();
    int unequal = 0;
    const auto tag = Tag(hash);
    for (; slots_[at].generation == generation_; at = (at + 1) & Mask()) {
      const int recorded = slots_[at].position;
      if (slots_[at].tag != tag || hash_at(recorded) != hash) continue;
      if (same(recorded) || ++unequal == kMaxUnequalTexts) return;
    }
    slots_[at] = Slot{tag, generation_, static_cast<std::uint16_t>(position)};
    if (++used_ * 2 > slots_.size()) Grow(hash_at);
  }

  // Has the memory where a lookup of `hash` begins brought into the cache
  // while other work goes on: the lookups of a long difference miss the
  // cache, and several such misses then overlap.
  void Prefetch(std::uint64_t hash) const { __builtin_prefetch(&slots_[hash & Mask()]); }

  // Forgets every position recorded.
  void Clear();

 private:
  // A slot holds the upper half of its line's hash; the rest is the
  // line's own (hash_at).
  struct Slot {
    std::uint32_t tag = 0;
    std::uint16_t generation = 0;
    std::uint16_t position = 0;
  };

  static std::uint32_t Tag(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32); }
  std::size_t Mask() const { return slots_.size() - 1; }

  // Twice the slots; every text keeps its one slot, with its first position.
  template <typename HashAt>
  void Grow(const HashAt& hash_at) {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& slot : old) {
      if (slot.generation != generation_) continue;
      std::size_t at = hash_at(slot.position) & Mask();
      while (slots_[at].generation == generation_) at = (at + 1) & Mask();
      slots_[at] = slot;
    }
  }

  std::vector<Slot> slots_;
  std::size_t used_ = 0;
  std::uint16_t generation_ = 1;
};

}  // namespace kob::compare
