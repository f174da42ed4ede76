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
}

}  // namespace
}  // namespace kob::compare
