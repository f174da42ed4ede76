// How many bytes every change diff body that copies whole lines must at
// least insert, taken from one such body as it is written.
//
// For each distinct line, any body that only copies whole lines inserts at
// least (its count in the current list - its count in the kept copy) lines
// of that text, and that difference is the same whichever lines a body
// pairs: it equals (lines of that text inserted - lines of that text
// removed) in any one body. The bound sums these differences, where they are
// above 0, weighted by the lines' sizes.
//
// Texts are told apart by their hashes (make/line_hash.h) in a table of
// fixed size. While it holds every text seen, the sum is exact. Beyond, it
// keeps only the texts whose hash is a multiple of a power of two (raised as
// the table fills, the same texts on both sides) and scales their sum up:
// an estimate that is close once many lines are involved. Memory stays fixed
// whatever the lists.
#pragma once

#include <cstdint>
#include <vector>

namespace kob::compare {

class LineBound {
 public:
  LineBound();

  // A line of the current list that the body inserts, by its hash and size.
  void Inserted(std::uint64_t hash, std::int64_t size);
  // A line of the kept copy that the body does not take: passed over, or
  // dropped behind a tail.
  void Removed(std::uint64_t hash, std::int64_t size);

  // Once every inserted and removed line is counted: the bytes that every
  // such body must insert, exact or estimated.
  std::int64_t MustInsert() const;

  // The least size of such a body: the end record, and one change block
  // with those bytes, if any.
  std::int64_t BodyBytes() const;

  // True once the table keeps only a share of the texts.
  bool estimated() const { return sample_shift_ > 0; }

 private:
  struct Entry {
    std::uint64_t hash = 0;
    std::int64_t net = 0;  // lines inserted - lines removed
    std::int64_t size = 0;
    bool used = false;
  };

  void Count(std::uint64_t hash, std::int64_t size, std::int64_t lines);
  Entry& Find(std::uint64_t hash);
  void Thin();

  std::vector<Entry> table_;
  std::size_t used_ = 0;
  int sample_shift_ = 0;  // texts whose hash has this many low zero bits
};

}  // namespace kob::compare
