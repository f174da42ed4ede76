/*
 * Checks AlignHashes on lists of line hashes, first on two cases built by hand, then on 500 random
 * ones. Each result goes through ExpectValid, which accepts any legal alignment, even one that
 * pairs nothing. Paired therefore adds the number of matched lines wherever the best possible
 * number is known.
 */
#include "compare/anchored_compare.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace kob::compare {
namespace {

using Hashes = std::vector<std::uint64_t>;

// Every pair joins equal lines, and the pairs keep the order of both lists.
void ExpectValid(const Alignment& a, const Hashes& current, const Hashes& kept) {
  ASSERT_EQ(a.kept_of_current.size(), current.size());
  std::int64_t last = -1;
  for (std::size_t j = 0; j < current.size(); ++j) {
    const std::uint32_t i = a.kept_of_current[j];
    if (i == kUnpaired) continue;
    ASSERT_LT(i, kept.size());
    EXPECT_EQ(current[j], kept[i]) << "line " << j;
    EXPECT_GT(static_cast<std::int64_t>(i), last) << "line " << j;
    last = i;
  }
}

std::size_t Paired(const Alignment& a) {
  std::size_t paired = 0;
  for (const std::uint32_t i : a.kept_of_current) paired += i != kUnpaired;
  return paired;
}

// Entries of a head line, two body lines and a separator that repeats in
// every entry; one entry is inserted near the top.
TEST(AlignHashesTest, RepeatedSeparatorsDoNotMisleadTheAnchors) {
  Hashes kept;
  for (std::uint64_t e = 0; e < 300; ++e) {
    for (const std::uint64_t line : {1000 + e, std::uint64_t{1}, std::uint64_t{2}, std::uint64_t{3}})
      kept.push_back(line);
  }
  // Two whole entries stay in front, so the new one lands on an entry boundary: 1204 lines against
  // 1200, and all 1200 of kept can still pair.
  Hashes current(kept.begin(), kept.begin() + 8);
  for (const std::uint64_t line : {std::uint64_t{5000}, std::uint64_t{1}, std::uint64_t{9}, std::uint64_t{3}})
    current.push_back(line);
  current.insert(current.end(), kept.begin() + 8, kept.end());
  const Alignment a = AlignHashes(current, kept);
  ExpectValid(a, current, kept);
  EXPECT_EQ(Paired(a), kept.size());
}

TEST(AlignHashesTest, SmallStretchesWithoutUniqueLinesAreComparedInFull) {
  const Hashes kept = {1, 2, 1, 2, 1, 2};
  // Without its leading 2 this equals kept, so all 6 lines can pair although no value is unique in
  // either list.
  const Hashes current = {2, 1, 2, 1, 2, 1, 2};
  const Alignment a = AlignHashes(current, kept);
  ExpectValid(a, current, kept);
  EXPECT_EQ(Paired(a), 6u);
}

TEST(AlignHashesTest, RandomListsGiveValidAlignments) {
  std::mt19937 rng(11);
  for (int round = 0; round < 500; ++round) {
    const int alphabet = 2 + round % 40;
    Hashes kept(rng() % 60);
    for (std::uint64_t& h : kept) h = rng() % alphabet;
    Hashes current = kept;
    for (int e = 0; e < 5; ++e) {
      const std::size_t at = current.empty() ? 0 : rng() % current.size();
      if (rng() % 2 == 0) {
        current.insert(current.begin() + static_cast<std::ptrdiff_t>(at), rng() % alphabet);
      } else if (!current.empty()) {
        current.erase(current.begin() + static_cast<std::ptrdiff_t>(at));
      }
    }
    SCOPED_TRACE(round);
    const Alignment a = AlignHashes(current, kept);
    ExpectValid(a, current, kept);
    // The edits can cancel out, and an erase on an empty list does nothing; equal lists must then
    // pair completely.
    if (current == kept) {
      EXPECT_EQ(Paired(a), kept.size());
    }
  }
}

}  // namespace
}  // namespace kob::compare
