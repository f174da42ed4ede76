/*
 * Checks that a line hashed in pieces gets the same hash as when hashed whole, and that lines
 * differing only in case, length, line end or one byte get different hashes.
 */
#include "compare/line_hash.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

namespace kob::compare {
namespace {

TEST(LineHashTest, PiecesGiveTheHashOfTheWhole) {
  std::mt19937 rng(3);
  for (int round = 0; round < 300; ++round) {
    std::string bytes(rng() % 200, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    LineHasher hasher;
    for (std::size_t at = 0; at < bytes.size();) {
      // A piece is 0 to 39 bytes, cut to what is left. A 0 feeds an empty view and leaves `at` in
      // place, so empty feeds must not change the hash.
      const std::size_t piece = std::min<std::size_t>(rng() % 40, bytes.size() - at);
      hasher.Feed(std::string_view(bytes).substr(at, piece));
      at += piece;
    }
    ASSERT_EQ(hasher.Hash(), HashLine(bytes)) << round;
  }
}

TEST(LineHashTest, NearbyLinesDiffer) {
  // The length 2 keeps the NUL that a plain literal would lose.
  const std::string lines[] = {"",
                               "a",
                               std::string("a\0", 2),
                               "A",
                               "a\r\n",
                               "a\n",
                               "a\r",
                               std::string(16, 'a'),
                               std::string(17, 'a'),
                               std::string(15, 'a') + "b",
                               "b" + std::string(15, 'a')};
  std::set<std::uint64_t> hashes;
  for (const std::string& line : lines) hashes.insert(HashLine(line));
  // The set drops equal hashes, so one collision among the 11 lines leaves 10.
  EXPECT_EQ(hashes.size(), std::size(lines));
}

}  // namespace
}  // namespace kob::compare
