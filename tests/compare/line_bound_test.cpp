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

// Clear frees every slot, whether it wipes the table or frees the slots of
// the texts one by one: a bound used again, for the same texts or others,
// counts as a new one. The hashes share their lower bits, so that texts
// queue behind each other in the table.
TEST(LineBoundTest, ACountAfterClearIsThatOfANewBound) {
  LineBound used(100000);
  const auto hash = [](int k) {
    return (static_cast<std::uint64_t>(k) << 32) | static_cast<std::uint64_t>(k % 3);
  };
  for (const int texts : {3000, 200, 5, 700, 0, 200, 3000}) {
    SCOPED_TRACE(texts);
    LineBound fresh(100000);
    for (int k = 0; k < texts; ++k) {
      for (LineBound* b : {&used, &fresh}) {
        b->Inserted(hash(k), 10 + k % 7);
        b->Removed(hash(k + texts / 2), 10 + (k + texts / 2) % 7);
      }
    }
    EXPECT_EQ(used.MustInsert(), fresh.MustInsert());
    EXPECT_FALSE(used.saturated());
    used.Clear();
  }
}

// Lines told apart are only held, yet every result is the one of a bound
// that counted them: while apart, once lines that share their texts follow,
// where the held lines are more than the table takes, and where one is
// larger than an entry holds.
TEST(LineBoundTest, LinesToldApartGiveWhatCountedLinesGive) {
  struct Case {
    const char* what;
    std::size_t max_texts;
    std::int64_t line_size;  // of the lines told apart
    bool shared_follow;      // then lines that share their texts
  };
  for (const Case c : {Case{"apart only", 100, 20, false}, Case{"shared ones follow", 100, 20, true},
                       Case{"more lines than texts", 7, 20, true},
                       Case{"a line beyond 4 GB", 100, std::int64_t{5} << 30, false}}) {
    SCOPED_TRACE(c.what);
    LineBound held(c.max_texts);
    LineBound counted(c.max_texts);
    const auto both = [&](std::uint64_t hash, std::int64_t size, bool insert) {
      for (LineBound* b : {&held, &counted}) insert ? b->Inserted(hash, size) : b->Removed(hash, size);
    };
    const auto expect_alike = [&] {
      EXPECT_EQ(held.saturated(), counted.saturated());
      EXPECT_EQ(held.MustInsert(), counted.MustInsert());
      EXPECT_EQ(held.LeastInsert(), counted.LeastInsert());
    };
    held.StartApart();
    for (std::uint64_t k = 0; k < 5; ++k) {
      both(1000 + k, k == 2 ? c.line_size : 10, true);
      both(2000 + k, 30, false);
      both(1000 + k, k == 2 ? c.line_size : 10, true);  // one text twice
    }
    expect_alike();
    if (c.shared_follow) {
      held.EndApart();
      both(2001, 30, true);
      both(1003, 10, false);
      both(1003, 10, false);
      expect_alike();
    }
    // Cleared, the bound counts as before.
    for (LineBound* b : {&held, &counted}) {
      b->Clear();
      Insert(b, "new\r\n");
    }
    expect_alike();
    EXPECT_EQ(held.MustInsert(), 5);
  }
}

}  // namespace
}  // namespace kob::compare
