/*
 * Holds CommonRuns, which fills a vector with stretches that two byte strings share, against an
 * independent computation of the best possible length. ExpectValid checks that the runs are true
 * and ordered, Paired adds up their sizes, and LongestCommonSubsequence gives the sum they must
 * reach while the budget lasts. Fixed pairs and random edits pass through all three; the pair that
 * exhausts its budget is checked for validity and for what is left of the budget.
 */
#include "compare/byte_diff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace kob::compare {
namespace {

std::size_t Paired(const std::vector<EqualRun>& runs) {
  std::size_t bytes = 0;
  for (const EqualRun& run : runs) bytes += run.size;
  return bytes;
}

// The runs are true, in order on both sides, and do not touch.
void ExpectValid(const std::string& a, const std::string& b, const std::vector<EqualRun>& runs) {
  std::size_t a_at = 0;
  std::size_t b_at = 0;
  for (const EqualRun& run : runs) {
    ASSERT_GE(run.a_at, a_at);
    ASSERT_GE(run.b_at, b_at);
    ASSERT_GT(run.size, 0u);
    // An ASSERT ends this helper alone, not the calling test; here it also keeps substr below from
    // a start beyond the string, which would throw.
    ASSERT_LE(run.a_at + run.size, a.size());
    ASSERT_LE(run.b_at + run.size, b.size());
    EXPECT_EQ(a.substr(run.a_at, run.size), b.substr(run.b_at, run.size));
    a_at = run.a_at + run.size;
    b_at = run.b_at + run.size;
  }
}

// Works from the ends of both strings: row[j] is the length for a from i + 1 and b from j, next[j]
// the same for a from i. The last element of both rows stays 0, the value for an empty rest of b.
std::size_t LongestCommonSubsequence(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1), next(b.size() + 1);
  for (std::size_t i = a.size(); i-- > 0;) {
    for (std::size_t j = b.size(); j-- > 0;)
      next[j] = a[i] == b[j] ? row[j + 1] + 1 : std::max(row[j], next[j + 1]);
    std::swap(row, next);
  }
  return row[0];
}

TEST(CommonRunsTest, FindsALongestCommonSubsequence) {
  struct Case {
    const char* a;
    const char* b;
    std::vector<EqualRun> runs;  // where they are the only ones
  };
  const Case cases[] = {
      {"", "", {}},
      {"abc", "", {}},
      {"abc", "abc", {{0, 0, 3}}},
      {"abc", "xyz", {}},
      {"ADIR  0   9/89", "ADIR  0 0  9/89", {}},
      {"head middle tail", "head tail", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    std::vector<EqualRun> runs;
    std::int64_t budget = 1 << 20;
    CommonRuns(c.a, c.b, &budget, &runs);
    ExpectValid(c.a, c.b, runs);
    EXPECT_EQ(Paired(runs), LongestCommonSubsequence(c.a, c.b));
    // An empty list skips the check of positions. For "abc" and "xyz" the length of 0 already
    // rules out any run.
    if (!c.runs.empty()) {
      ASSERT_EQ(runs.size(), c.runs.size());
      for (std::size_t k = 0; k < runs.size(); ++k) {
        EXPECT_EQ(runs[k].a_at, c.runs[k].a_at);
        EXPECT_EQ(runs[k].b_at, c.runs[k].b_at);
        EXPECT_EQ(runs[k].size, c.runs[k].size);
      }
    }
  }
}

TEST(CommonRunsTest, RandomStringsGiveTheLongestOne) {
  std::mt19937 rng(8);
  for (int round = 0; round < 300; ++round) {
    std::string a(rng() % 60, 'a');
    for (char& c : a) c = static_cast<char>('a' + rng() % (2 + round % 5));
    std::string b = a;
    for (int e = 0; e < 1 + round % 6 && !b.empty(); ++e) {
      const std::size_t at = rng() % b.size();
      // The letters of a end at 'f', so an inserted 'z' can never be paired. A count reaching past
      // the end erases only up to it.
      rng() % 2 == 0 ? b.erase(at, 1 + rng() % 3) : b.insert(at, std::string(1 + rng() % 3, 'z'));
    }
    SCOPED_TRACE(a + " / " + b);
    std::vector<EqualRun> runs;
    std::int64_t budget = 1 << 20;
    CommonRuns(a, b, &budget, &runs);
    ExpectValid(a, b, runs);
    EXPECT_EQ(Paired(runs), LongestCommonSubsequence(a, b));
  }
}

// Two strings with nothing in common take the budget and no more, and leave
// a common subsequence that is still true.
TEST(CommonRunsTest, TheBudgetBoundsTheWork) {
  std::mt19937 rng(3);
  std::string a(20000, ' ');
  std::string b(20000, ' ');
  for (char& c : a) c = static_cast<char>('a' + rng() % 26);
  for (char& c : b) c = static_cast<char>('a' + rng() % 26);
  std::vector<EqualRun> runs;
  std::int64_t budget = 100000;
  CommonRuns(a, b, &budget, &runs);
  ExpectValid(a, b, runs);
  EXPECT_LE(budget, 0);
  EXPECT_GT(budget, -100000);  // one diagonal's snake beyond, at most
}

}  // namespace
}  // namespace kob::compare
