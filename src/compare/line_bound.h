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
// `max_texts` texts. A stretch of more texts is not bounded: saturated(),
// and MustInsert() is then 0, which every body meets; so is one where a
// text's count runs beyond 2^30 lines. Nothing depends on the
// hashes' values but their equality, so the run's random key changes no
// result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kob::compare {

class LineBound {
 public:
  // The table takes at most 48 bytes a text.
  explicit LineBound(std::size_t max_texts) : max_texts_(max_texts) {}

  // A line of the current list that the body inserts, by its hash and size.
  void Inserted(std::uint64_t hash, std::int64_t size) { Count(hash, size, 1); }
  // A line of the kept copy that the body does not take: passed over, or
  // dropped behind a tail.
  void Removed(std::uint64_t hash, std::int64_t size) { Count(hash, size, -1); }

  // Once every inserted and removed line is counted: the bytes that every
  // such body must insert, 0 when saturated().
  std::int64_t MustInsert() const { return saturated_ ? 0 : must_insert_; }
  bool saturated() const { return saturated_; }

  // Forgets everything counted; the table keeps its size.
  void Clear();

 private:
  struct Entry {
    std::uint64_t hash = 0;
    std::int64_t size = 0;
    std::int32_t net = 0;          // lines inserted - lines removed
    std::uint32_t generation = 0;  // the entry is used when it is the current one
  };

  void Count(std::uint64_t hash, std::int64_t size, std::int64_t lines);
  Entry& Find(std::uint64_t hash);
  void Grow();

  std::size_t max_texts_;
  std::vector<Entry> table_;
  std::size_t used_ = 0;
  std::uint32_t generation_ = 1;
  std::int64_t must_insert_ = 0;
  bool saturated_ = false;
};

}  // namespace kob::compare
