#include "compare/window_index.h"

#include <gtest/gtest.h>

#include <vector>

namespace kob::compare {
namespace {

// Positions stand for lines; `texts[position]` tells which lines are equal.
struct Lines {
  std::vector<int> texts;
  int compared = 0;

  auto Same(int text) {
    return [this, text](int position) {
      ++compared;
      return texts[static_cast<std::size_t>(position)] == text;
    };
  }
};

TEST(FirstPositionIndexTest, FindsTheFirstPositionOfEachText) {
  FirstPositionIndex index;
  Lines lines{{7, 8, 7, 9, 8}};
  for (int k = 0; k < 5; ++k)
    index.Insert(100 + static_cast<std::uint64_t>(lines.texts[k]), k, lines.Same(lines.texts[k]));
  EXPECT_EQ(index.Find(107, lines.Same(7)), 0);
  EXPECT_EQ(index.Find(108, lines.Same(8)), 1);
  EXPECT_EQ(index.Find(109, lines.Same(9)), 3);
  EXPECT_EQ(index.Find(110, lines.Same(10)), -1);
  index.Clear();
  EXPECT_EQ(index.Find(107, lines.Same(7)), -1);
}

// Thousands of lines of one hash and different texts, as lines made to
// collide would give: a lookup compares at most kMaxUnequalTexts of them,
// and only that many texts are recorded. Without the bound, the inserts
// below would compare about 2000 * 2000 / 2 pairs.
TEST(FirstPositionIndexTest, TextsOfOneHashAreComparedAFewAtATime) {
  FirstPositionIndex index;
  Lines lines;
  for (int k = 0; k < 2000; ++k) lines.texts.push_back(k);
  for (int k = 0; k < 2000; ++k) index.Insert(42, k, lines.Same(k));
  EXPECT_LE(lines.compared, 2000 * kMaxUnequalTexts);
  lines.compared = 0;
  EXPECT_EQ(index.Find(42, lines.Same(3)), 3);
  EXPECT_EQ(index.Find(42, lines.Same(1999)), -1);  // never recorded
  EXPECT_LE(lines.compared, 2 * kMaxUnequalTexts);
  // Other hashes are found as before, also beside the cluster.
  for (int k = 0; k < 2000; ++k) lines.texts.push_back(5000 + k);
  for (int k = 2000; k < 4000; ++k)
    index.Insert(1000 + static_cast<std::uint64_t>(k), k, lines.Same(lines.texts[k]));
  EXPECT_EQ(index.Find(1000 + 3000, lines.Same(lines.texts[3000])), 3000);
}

}  // namespace
}  // namespace kob::compare
