// How many bytes every change diff body that copies whole lines must at
// least insert into one stretch of both lists, counted from one such body
// as it is written.
//
// For each distinct line, any body that only copies whole lines inserts at
// least (its count in the current stretch - its count in the kept one)
// lines of that text, and that difference is the same whichever lines a
// body pairs: it equals (lines of that text inserted - lines of that text
// removed) in any one body. The bound sums these differences, where they are
// above 0, weighted by the lines' sizes.
//
// Texts are told apart by their hashes (line_hash.h), in a table of at most
// `max_texts` texts. A stretch of more texts is not bounded exactly:
// saturated(), and MustInsert() is then 0, which every body meets; so is one
// where a text's count runs beyond 2^30 lines or a line beyond 4 GB.
// LeastInsert() still gives a bound then, a smaller one: from there on the
// texts are summed in kLeastBuckets buckets by their hashes, and a bucket's
// inserted bytes less its removed ones, where above 0, are no more than what
// its texts must insert. Nothing depends on the hashes' values but their
// equality, and the buckets' sums are a bound whichever texts share one, so
// the run's random key changes no result.
//
// A stretch of many texts holds a table far larger than the cache, and a
// lookup that misses it costs more than the rest of the counting: a line is
// therefore counted kCountAhead lines after it is told, its slot asked for
// in the meantime. The results read are those of every line told.
//
// Where its user knows that the lines it tells share no text between the
// inserted and the removed ones (StartApart), what they must insert is what
// they insert, and no table is needed: the lines are only held, to be
// counted should lines follow that may share their texts (EndApart).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kob::compare {

// The buckets of LeastInsert() once the table is saturated (8 bytes each):
// a stretch of up to as many lines a side, all changed, keeps more than
// half of its bound.
inline constexpr std::size_t kLeastBuckets = std::size_t{1} << 17;

class LineBound {
 public:
  // The table takes 32 to 64 bytes a text, lines held apart 16 bytes a
  // line; the buckets are added once it is saturated.
  explicit LineBound(std::size_t max_texts);

  // A line of the current list that the body inserts, by its hash and size.
  void Inserted(std::uint64_t hash, std::int64_t size) { Tell(Told{hash, size}); }
  // A line of the kept copy that the body does not take: passed over, or
  // dropped behind a tail.
  void Removed(std::uint64_t hash, std::int64_t size) { Tell(Told{hash, -size}); }

  // Once every inserted and removed line is told: the bytes that every
  // such body must insert, 0 when saturated().
  std::int64_t MustInsert() {
    if (apart_) return held_inserts_;
    CountTold();
    return saturated_ ? 0 : must_insert_;
  }
  // No more than MustInsert() would be without a limit on the texts: equal
  // to it while not saturated(), the buckets' bound afterwards.
  std::int64_t LeastInsert() {
    if (apart_) return held_inserts_;
    CountTold();
    return saturated_ ? bucket_positive_ : must_insert_;
  }
  bool saturated() {
    if (apart_) return false;
    CountTold();
    return saturated_;
  }

  // The lines told from here on, until EndApart() or Clear(), are told
  // apart by their hashes: no inserted line has the hash of a removed one,
  // and lines of one hash have one size. Only before a line is told since
  // the bound was made or cleared. The results are those of the lines
  // counted, but the lines are only held meanwhile.
  void StartApart();
  // Lines that may share texts with those told follow: the held lines are
  // counted, and so is every line from here on.
  void EndApart();

  // Forgets everything counted; the table keeps its size.
  void Clear();

 private:
  // A text's entry, in the order the texts came.
  struct Entry {
    std::uint64_t hash = 0;
    std::uint32_t size = 0;
    std::int32_t net = 0;  // lines inserted - lines removed
  };
  // A slot of the table: the upper half of a text's hash and where its
  // entry is, counted from 1; 0 is a free slot. Slots are small, so that
  // the lookups of a long stretch, which miss the cache, touch little
  // memory.
  struct Slot {
    std::uint32_t tag = 0;
    std::uint32_t entry = 0;
  };

  // A line told, not yet counted: its size, below 0 for a removed line.
  struct Told {
    std::uint64_t hash = 0;
    std::int64_t bytes = 0;
  };
  static constexpr std::size_t kCountAhead = 16;

  void Tell(const Told& line) {
    if (apart_) {
      Hold(line);
      return;
    }
    if (told_end_ - counted_ == kCountAhead) Count(told_[counted_++ % kCountAhead]);
    Prefetch(line.hash);
    told_[told_end_++ % kCountAhead] = line;
  }
  void CountTold() {
    while (counted_ != told_end_) Count(told_[counted_++ % kCountAhead]);
  }
  void Hold(const Told& line);
  // Brings the slot where counting `hash` begins into the cache (wasted
  // once saturated). Without a condition: GCC drops a prefetch under one.
  void Prefetch(std::uint64_t hash) const {
    __builtin_prefetch(slots_.data() + (static_cast<std::size_t>(hash) & (slots_.size() - 1)));
  }
  void Count(const Told& line);
  std::size_t Find(std::uint64_t hash) const;
  void Grow();
  void Saturate();
  void AddToBucket(std::uint64_t hash, std::int64_t bytes);

  std::size_t max_texts_;
  std::vector<Slot> slots_;     // at least twice as many as entries
  std::vector<Entry> entries_;  // the texts counted
  std::int64_t must_insert_ = 0;
  bool saturated_ = false;
  std::vector<std::int64_t> buckets_;  // inserted - removed bytes, once saturated
  std::int64_t bucket_positive_ = 0;   // the buckets' sums above 0, added up
  Told told_[kCountAhead];
  std::size_t counted_ = 0;   // lines told and counted, ...
  std::size_t told_end_ = 0;  // ... and all lines told
  bool apart_ = false;
  std::vector<Told> held_;         // while apart, in the order told
  std::int64_t held_inserts_ = 0;  // the bytes of the held lines inserted
};

}  // namespace kob::compare
