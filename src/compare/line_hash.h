// The hash of a list line, for the comparisons of the MAKE run: 64 bits
// computed from a line held whole or from its bytes fed in pieces, with the
// same result however they were cut. Equal lines always have equal hashes;
// unequal lines almost always differ, so a comparison that finds equal
// hashes still compares the bytes before it relies on them.
//
// The hash is keyed with random bytes drawn once per run (platform/random.h):
// list content comes from uploaders, and lines made to collide under a key
// known in advance would make every lookup compare them all. Hashes are
// therefore never stored beyond a run, and no body depends on them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kob::compare {

using LineHashKey = std::array<std::uint64_t, 4>;

// The 64-bit hash of a byte string, fed in pieces.
class LineHasher {
 public:
  LineHasher();

  void Feed(std::string_view bytes);
  // The hash of everything fed so far; feeding may go on afterwards.
  std::uint64_t Hash() const;

 private:
  const LineHashKey& key_;
  std::uint64_t state_ = 0;
  std::uint64_t total_ = 0;
  char partial_[16] = {};  // the bytes of an incomplete 16-byte block
  std::size_t partial_size_ = 0;
};

// LineHasher fed `bytes` at once.
std::uint64_t HashLine(std::string_view bytes);

// Replaces the run's key, so that a test can make lines collide on purpose;
// returns the key it replaced. Hashes computed before do not fit those
// computed after.
LineHashKey SetLineHashKeyForTesting(const LineHashKey& key);

}  // namespace kob::compare
