#include "compare/line_bound.h"

#include <gtest/gtest.h>

#include <string>

#include "compare/line_hash.h"

namespace kob::compare {
namespace {

void Insert(LineBound* bound, const std::string& line) {
  bound->Inserted(HashLine(line), static_cast<std::int64_t>(line.size()));
}
void Remove(LineBound* bound, const std::string& line) {
  bound->Removed(HashLine(line), static_cast<std::int64_t>(line.size()));
}

TEST(LineBoundTest, CountsWhatMustBeInsertedWhicheverLinesArePaired) {
  LineBound bound(100);
  EXPECT_EQ(bound.MustInsert(), 0);
  Insert(&bound, "moved\r\n");
  Insert(&bound, "new\r\n");
  Insert(&bound, "twice\r\n");
  Insert(&bound, "twice\r\n");
  Remove(&bound, "twice\r\n");
  Remove(&bound, "moved\r\n");
  Remove(&bound, "gone\r\n");
  Remove(&bound, "gone\r\n");
  EXPECT_EQ(bound.MustInsert(), 5 + 7);  // "new" and one "twice"
  EXPECT_FALSE(bound.saturated());
  bound.Clear();
  EXPECT_EQ(bound.MustInsert(), 0);
  Insert(&bound, "new\r\n");
  EXPECT_EQ(bound.MustInsert(), 5);
}

// Beyond its texts the table gives up: 0 is a bound every body meets. The
// table grows as texts come, and Clear makes room again.
TEST(LineBoundTest, MoreTextsThanTheTableHoldsAreNotBounded) {
  LineBound bound(5000);
  std::int64_t bytes = 0;
  for (int i = 0; i < 5000; ++i) {
    const std::string line = "FILE" + std::to_string(i) + ".ZIP\r\n";
    Insert(&bound, line);
    bytes += static_cast<std::int64_t>(line.size());
  }
  EXPECT_EQ(bound.MustInsert(), bytes);
  Insert(&bound, "one more\r\n");
  EXPECT_TRUE(bound.saturated());
  EXPECT_EQ(bound.MustInsert(), 0);
  bound.Clear();
  Insert(&bound, "new\r\n");
  EXPECT_EQ(bound.MustInsert(), 5);
  EXPECT_EQ(bound.LeastInsert(), 5);
}

// Once saturated, the buckets still bound what must be inserted from below:
// never above the exact bound of a table large enough, whatever is removed,
// and most of it where the texts differ (a list whose every line changed),
// so that such a stretch need not be aligned only to find that out.
TEST(LineBoundTest, ASaturatedTableStillGivesALowerBound) {
  struct Case {
    const char* what;
    int inserted;
    int removed;       // of other texts
    int removed_same;  // of the inserted texts, the first ones
  };
  for (const Case c :
       {Case{"only inserted", 30000, 0, 0}, Case{"every line changed", 20000, 20000, 0},
        Case{"moved as well", 20000, 20000, 10000}, Case{"all removed again", 20000, 0, 20000}}) {
    SCOPED_TRACE(c.what);
    LineBound small(5000);
    LineBound exact(1000000);
    const auto both = [&](const std::string& line, bool insert) {
      for (LineBound* b : {&small, &exact}) insert ? Insert(b, line) : Remove(b, line);
    };
    for (int i = 0; i < c.inserted; ++i) both("NEW" + std::to_string(i) + ".ZIP  123  01-01-25\r\n", true);
    for (int i = 0; i < c.removed; ++i) both("OLD" + std::to_string(i) + ".ARJ  45  02-02-94\r\n", false);
    for (int i = 0; i < c.removed_same; ++i)
      both("NEW" + std::to_string(i) + ".ZIP  123  01-01-25\r\n", false);
    ASSERT_TRUE(small.saturated());
    ASSERT_FALSE(exact.saturated());
    EXPECT_EQ(small.MustInsert(), 0);
    EXPECT_LE(small.LeastInsert(), exact.MustInsert());
    EXPECT_GE(small.LeastInsert() * 10, exact.MustInsert() * 6);
  }
}

}  // namespace
}  // namespace kob::compare
