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
  LineBound bound;
  EXPECT_EQ(bound.MustInsert(), 0);
  EXPECT_EQ(bound.BodyBytes(), 12);
  Insert(&bound, "moved\r\n");
  Insert(&bound, "new\r\n");
  Insert(&bound, "twice\r\n");
  Insert(&bound, "twice\r\n");
  Remove(&bound, "twice\r\n");
  Remove(&bound, "moved\r\n");
  Remove(&bound, "gone\r\n");
  Remove(&bound, "gone\r\n");
  EXPECT_EQ(bound.MustInsert(), 5 + 7);  // "new" and one "twice"
  EXPECT_EQ(bound.BodyBytes(), 12 + 12 + 12);
  EXPECT_FALSE(bound.estimated());
}

// Past the table's size only a sample of the texts is kept, the same texts
// on both sides, and the sum is scaled up.
TEST(LineBoundTest, ManyTextsAreEstimatedFromASample) {
  LineBound unmatched;
  LineBound matched;
  std::int64_t bytes = 0;
  for (int i = 0; i < 200000; ++i) {
    const std::string line = "FILE" + std::to_string(i) + ".ZIP  some description\r\n";
    Insert(&unmatched, line);
    Remove(&unmatched, "OLD" + line);
    Insert(&matched, line);
    Remove(&matched, line);
    bytes += static_cast<std::int64_t>(line.size());
  }
  EXPECT_TRUE(unmatched.estimated());
  EXPECT_NEAR(static_cast<double>(unmatched.MustInsert()), static_cast<double>(bytes),
              0.1 * static_cast<double>(bytes));
  EXPECT_EQ(matched.MustInsert(), 0);
}

}  // namespace
}  // namespace kob::compare
