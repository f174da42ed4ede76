#include "compare/window_index.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kob::compare {
namespace {

// Positions stand for lines; `texts[position]` tells which lines are equal,
// `hashes[position]` is the hash recorded for it.
struct Lines {
  std::vector<int> texts;
  std::vector<std::uint64_t> hashes;
  int compared = 0;

  auto HashAt() const {
    return [this](int position) { return hashes[static_cast<std::size_t>(position)]; };
  }

  auto Same(int text) {
    return [this, text](int position) {
      ++compared;
      return texts[static_cast<std::size_t>(position)] == text;
    };
  }

  void Insert(FirstPositionIndex* index, std::uint64_t hash) {
    const int k = static_cast<int>(hashes.size());
    hashes.push_back(hash);
    index->Insert(hash, k, HashAt(), Same(texts[static_cast<std::size_t>(k)]));
  }
  int Find(const FirstPositionIndex& index, std::uint64_t hash, int text) {
    return index.Find(hash, HashAt(), Same(text));
  }
};

TEST(FirstPositionIndexTest, FindsTheFirstPositionOfEachText) {
  FirstPositionIndex index;
  Lines lines{{7, 8, 7, 9, 8}, {}};
  for (int k = 0; k < 5; ++k) lines.Insert(&index, 100 + static_cast<std::uint64_t>(lines.texts[k]));
  EXPECT_EQ(lines.Find(index, 107, 7), 0);
  EXPECT_EQ(lines.Find(index, 108, 8), 1);
  EXPECT_EQ(lines.Find(index, 109, 9), 3);
  EXPECT_EQ(lines.Find(index, 110, 10), -1);
  // Hashes that share their upper half are told apart all the same.
  EXPECT_EQ(lines.Find(index, 107 + (std::uint64_t{1} << 20), 7), -1);
  index.Clear();
  EXPECT_EQ(lines.Find(index, 107, 7), -1);
}

// Thousands of lines of one hash and different texts, as lines made to
// collide would give: a lookup compares at most kMaxUnequalTexts of them,
// and only that many texts are recorded. Without the bound, the inserts
// below would compare about 2000 * 2000 / 2 pairs.
TEST(FirstPositionIndexTest, TextsOfOneHashAreComparedAFewAtATime) {
  FirstPositionIndex index;
  Lines lines;
  for (int k = 0; k < 2000; ++k) lines.texts.push_back(k);
  for (int k = 0; k < 2000; ++k) lines.Insert(&index, 42);
  EXPECT_LE(lines.compared, 2000 * kMaxUnequalTexts);
  lines.compared = 0;
  EXPECT_EQ(lines.Find(index, 42, 3), 3);
  EXPECT_EQ(lines.Find(index, 42, 1999), -1);  // never recorded
  EXPECT_LE(lines.compared, 2 * kMaxUnequalTexts);
  // Other hashes are found as before, also beside the cluster.
  for (int k = 0; k < 2000; ++k) lines.texts.push_back(5000 + k);
  for (int k = 2000; k < 4000; ++k) lines.Insert(&index, 1000 + static_cast<std::uint64_t>(k));
  EXPECT_EQ(lines.Find(index, 1000 + 3000, lines.texts[3000]), 3000);
}

}  // namespace
}  // namespace kob::compare
