#include "compare/stretch_refine.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace kob::compare {
namespace {

// `old_bytes` with the hunks replaced by their bytes of `new_bytes`.
std::string Applied(const std::string& old_bytes, const std::string& new_bytes,
                    const std::vector<Replace>& hunks) {
  std::string result;
  std::int64_t old_at = 0;
  for (const Replace& h : hunks) {
    EXPECT_GE(h.old_begin, old_at);
    result +=
        old_bytes.substr(static_cast<std::size_t>(old_at), static_cast<std::size_t>(h.old_begin - old_at));
    result += new_bytes.substr(static_cast<std::size_t>(h.new_begin), static_cast<std::size_t>(h.new_size));
    old_at = h.old_end();
  }
  return result + old_bytes.substr(static_cast<std::size_t>(old_at));
}

// A hunk costs its record (12 bytes) and its inserted bytes.
std::int64_t Cost(const std::vector<Replace>& hunks) {
  std::int64_t cost = 0;
  for (const Replace& h : hunks) cost += 12 + h.new_size;
  return cost;
}

std::vector<Replace> Refined(const std::string& old_bytes, const std::string& new_bytes) {
  std::vector<Replace> hunks;
  RefineStats stats;
  RefineStretch(old_bytes, new_bytes, 0, 0, &stats, &hunks);
  EXPECT_EQ(Applied(old_bytes, new_bytes, hunks), new_bytes);
  EXPECT_LE(Cost(hunks), 12 + static_cast<std::int64_t>(new_bytes.size()));
  return hunks;
}

// Shapes of real edits: a column changed or split in two in every line, a
// line split in two, an entry put in among changed ones. Each costs about
// its changed bytes and a record for each place they are apart.
TEST(RefineStretchTest, CopiesWhatTheLinesShare) {
  struct Case {
    const char* name;
    std::string old_bytes, new_bytes;
    std::int64_t cost;  // at most
  };
  const Case cases[] = {
      {"one byte", "FILE.ZIP 1.0 old\r\n", "FILE.ZIP 1.1 old\r\n", 12 + 1},
      {"a column split, line by line",
       "ABORT     2.00   0   6/86    1k   6  BCEF \r\nAC        4.40   0  10/86    5k  38  607C\r\n",
       "ABORT     2.00  0 0  6/86    1k   6  BCEF \r\nAC        4.40  0 0 10/86    5k  38  607C\r\n",
       2 * (12 + 4)},
      {"a line split in two",
       "AC        4.40   0  10/86    5k  38  607C  5.0 is beta release for ZRDOS 1.9\r\n",
       "AC        4.40   0  10/86    5k  38  607C\r\nAC        5.00                   ?Beta release for "
       "ZRDOS 1.9\r\n",
       12 + 40},
      {"an entry among changed ones",
       "ADIR      2.60   3   9/89    5k  35  50A4  ADIR26.COM (External Environment)\r\n"
       "AFIND     1.30   0   1/87    1k   8  9EE1\r\n",
       "ADIR      2.60  3 0  9/89    5k  35  50A4  ADIR26.COM (External Environment)\r\n"
       "AFAST     1.00  0 0  1/90    1k   8  1234\r\n"
       "AFIND     1.30  0 0  1/87    1k   8  9EE1\r\n",
       3 * 12 + 4 + 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_LE(Cost(Refined(c.old_bytes, c.new_bytes)), c.cost);
  }
}

// Many lines, as many on each side: line by line, each against the one in
// its place; more on one side beyond what the byte comparison takes at
// once: paired by their first word.
TEST(RefineStretchTest, LargeStretchesGoLineByLine) {
  std::string old_bytes, same_count, more_lines;
  for (int n = 0; n < 3000; ++n) {
    const std::string name = "F" + std::to_string(100000 + n) + ".ZIP";
    old_bytes += name + "  12345  01-02-93  a description of file " + std::to_string(n) + "\r\n";
    same_count += name + "  12345  01-02-93  [" + std::to_string(n % 10) + "]  a description of file " +
                  std::to_string(n) + "\r\n";
    more_lines += name + "  12345  01-02-93  [" + std::to_string(n % 10) + "]  a description of file " +
                  std::to_string(n) + "\r\n";
    if (n % 100 == 7) more_lines += "NEW" + std::to_string(n) + ".ZIP  new upload\r\n";
  }
  EXPECT_LE(Cost(Refined(old_bytes, same_count)), 3000 * (12 + 6));
  EXPECT_LE(Cost(Refined(old_bytes, more_lines)), 3000 * (12 + 6) + 30 * (12 + 40));
}

TEST(RefineStretchTest, RandomStretchesRebuild) {
  std::mt19937 rng(12);
  static const char* const kWords[] = {"FILE", "  HLP=Y", "----", "", "12/01/91", "x", "ZIP"};
  for (int round = 0; round < 400; ++round) {
    std::string old_bytes;
    for (int k = static_cast<int>(rng() % 12); k > 0; --k)
      old_bytes += std::string(kWords[rng() % 7]) + std::to_string(rng() % 9) + "\r\n";
    std::string new_bytes = old_bytes;
    for (int e = 0; e < 3 && !new_bytes.empty(); ++e) {
      const std::size_t at = rng() % new_bytes.size();
      rng() % 2 == 0 ? new_bytes.insert(at, kWords[rng() % 7]) : new_bytes.erase(at, rng() % 5);
    }
    SCOPED_TRACE(old_bytes + " -> " + new_bytes);
    Refined(old_bytes, new_bytes);
    if (HasFailure()) return;
  }
}

TEST(AddHunkTest, HunksCloserThanARecordAreJoined) {
  std::vector<Replace> hunks;
  AddHunk(&hunks, Replace{0, 2, 0, 3});
  AddHunk(&hunks, Replace{13, 1, 14, 1});  // 11 equal bytes between: joined
  ASSERT_EQ(hunks.size(), 1u);
  EXPECT_EQ(hunks[0].old_size, 14);
  EXPECT_EQ(hunks[0].new_size, 15);
  AddHunk(&hunks, Replace{26, 1, 27, 1});  // 12 between: apart
  AddHunk(&hunks, Replace{40, 0, 41, 0});  // nothing to do: left out
  EXPECT_EQ(hunks.size(), 2u);
}

TEST(SplitLinesTest, EachLineKeepsItsOwnEnd) {
  EXPECT_EQ(SplitLines("a\r\nb\nc\rd"), (std::vector<std::string_view>{"a\r\n", "b\n", "c\r", "d"}));
  EXPECT_EQ(SplitLines("\r\r\n\n"), (std::vector<std::string_view>{"\r", "\r\n", "\n"}));
  EXPECT_TRUE(SplitLines("").empty());
}

}  // namespace
}  // namespace kob::compare
