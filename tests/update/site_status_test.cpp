/*
 * Checks the sentence that tells what a waiting diff is waiting for, found by comparing its old
 * and new time with the time of the list. Small day numbers of one month stand for the times, and
 * 0 means a complete diff or a missing list.
 */
#include "update/site_status.h"

#include <gtest/gtest.h>

#include <string>

#include "update/header_check.h"

namespace kob::update {
namespace {

platform::PackedTime Day(int day) { return platform::PackDateTime({2025, 3, day, 10, 0, 0}); }

diff::DiffHeader Header(int from, int to) {
  diff::DiffHeader header = diff::NewDiffHeader("FILES.LST", 0);
  header.OTime = from == 0 ? 0 : Day(from);
  header.NTime = Day(to);
  return header;
}

TEST(WaitStateTest, SaysWhatADiffWaitsForByItsListsTime) {
  struct Case {
    int from;  // 0: a complete diff
    int to;
    int list;  // 0: no list
    std::string state;
  };
  const std::string d = DateTimeText(Day(4));
  // With a diff from day 4 to day 6, a list of day 4 fits, day 3 lacks a predecessor, day 6 is
  // done, day 7 is past it, and day 5 matches neither end.
  const Case cases[] = {
      {0, 5, 0, "passt, legt die Liste an"},
      {0, 5, 4, "passt, ersetzt die ältere Liste"},
      {0, 5, 5, "schon angewandt"},
      {0, 5, 6, "überflüssig: die Liste ist neuer, vom " + DateTimeText(Day(6))},
      {4, 5, 4, "passt, wird angewandt"},
      {4, 5, 0, "wartet auf die Bezugsliste (ein komplettes Diff)"},
      {4, 5, 3, "wartet auf Vorgänger: braucht die Liste vom " + d + ", sie ist vom " + DateTimeText(Day(3))},
      {4, 5, 5, "schon angewandt"},
      {4, 5, 7, "überflüssig: die Liste ist neuer, vom " + DateTimeText(Day(7))},
      {4, 6, 5,
       "passt nicht: die Liste vom " + DateTimeText(Day(5)) +
           " liegt zwischen Alt und Neu (hier geändert oder berührt?)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.from << "->" << c.to << " list " << c.list);
    EXPECT_EQ(WaitState(Header(c.from, c.to), c.list == 0 ? 0 : Day(c.list)), c.state);
  }
}

}  // namespace
}  // namespace kob::update
