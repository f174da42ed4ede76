// Chains that heal: with COMPLETEEVERY=n the sender posts the complete list
// once n list days have passed since its last complete one, so that a
// receiver that lost a diff is back in step within n days, with nobody
// acting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_util.h"
#include "list_reference.h"
#include "robustness_util.h"
#include "test_util.h"

namespace kob {
namespace {

using testing::HasSubstr, testing::ReadFile, testing::RunResult, testing::SenderAndReceiver, testing::Time;

std::string ListOfDay(int day) {
  return testing::EditedList(testing::ListText(400, "alt"), 7 + day, "tag" + std::to_string(day), day);
}

// The one diff MAKE left in out/, and whether it is a complete one.
bool SentComplete(const SenderAndReceiver& kob) {
  const std::vector<std::string> sent = testing::DiffFiles(kob.sender().Path("out"));
  EXPECT_EQ(sent.size(), 1u);
  if (sent.size() != 1) return false;
  return reference::ReadModelHeader(ReadFile(kob.Out(sent[0]))).o_time == 0;
}

// Safeguard: CompleteListDue and KOB.CPL, the day of the last complete diff.
TEST(HealingTest, TheCompleteListGoesOutOnceItsDaysHavePassed) {
  SenderAndReceiver kob("", {"COMPLETEEVERY=3"});
  const struct {
    int day;
    bool complete;
  } days[] = {{1, true}, {2, false}, {3, false}, {4, true},  {6, false},
              {7, true}, {8, false}, {9, false}, {12, true}, {13, false}};
  for (const auto& d : days) {
    SCOPED_TRACE("day " + std::to_string(d.day));
    kob.SetList(d.day, ListOfDay(d.day));
    const RunResult make = kob.Make();
    ASSERT_EQ(make.exit_code, 0) << make.out;
    EXPECT_EQ(SentComplete(kob), d.complete);
    if (d.complete && d.day > 1) {
      EXPECT_THAT(make.out, HasSubstr("Komplette Liste fällig: die letzte ist " +
                                      std::to_string(d.day == 12 ? 5 : 3) + " Tage alt (COMPLETEEVERY=3)"));
    }
    kob.Carry();
    ASSERT_EQ(kob.Update().exit_code, 0);
    ASSERT_TRUE(ReadFile(kob.Received()) == ListOfDay(d.day));
    EXPECT_EQ(ReadFile(kob.KobDatPath()).size(), 4u) << "KOB.DAT keeps its 4 bytes";
  }
}

// A sender that turns the key on has no record of a complete list: it posts
// one at once. Without the key nothing is recorded.
TEST(HealingTest, TurnedOnLaterTheKeyPostsTheCompleteListFirst) {
  SenderAndReceiver kob;
  ASSERT_EQ(kob.Publish(1, ListOfDay(1)), "");
  ASSERT_EQ(kob.Publish(2, ListOfDay(2)), "");
  EXPECT_FALSE(testing::Exists(kob.sender().ProgramDir() + "/KOB.CPL"));
  const std::string config = kob.sender().ProgramDir() + "/KOB.CFG";
  testing::WriteFile(config, ReadFile(config) + "\r\nCOMPLETEEVERY=5\r\n");
  kob.SetList(3, ListOfDay(3));
  const RunResult make = kob.Make();
  ASSERT_EQ(make.exit_code, 0) << make.out;
  EXPECT_TRUE(SentComplete(kob));
  EXPECT_THAT(make.out, HasSubstr("Komplette Liste fällig: keine verzeichnet (COMPLETEEVERY=5)"));
  EXPECT_EQ(ReadFile(kob.sender().ProgramDir() + "/KOB.CPL"), ReadFile(kob.KobDatPath()));
}

// Day 2's diff is lost on its way. With the key the receiver is back in
// step on day 4, the day of the next complete list; without it, it waits
// for ever.
TEST(HealingTest, AReceiverThatMissedADiffIsBackInStepWithinTheDays) {
  for (const bool healing : {true, false}) {
    SCOPED_TRACE(healing ? "COMPLETEEVERY=3" : "without the key");
    SenderAndReceiver kob("",
                          healing ? std::vector<std::string>{"COMPLETEEVERY=3"} : std::vector<std::string>{});
    ASSERT_EQ(kob.Publish(1, ListOfDay(1)), "");
    for (int day = 2; day <= 5; ++day) {
      SCOPED_TRACE("day " + std::to_string(day));
      kob.SetList(day, ListOfDay(day));
      ASSERT_EQ(kob.Make().exit_code, 0);
      if (day == 2) {
        for (const std::string& name : testing::DiffFiles(kob.sender().Path("out")))
          testing::EraseIfExists(kob.Out(name));
      }
      kob.Carry();
      ASSERT_EQ(kob.Update().exit_code, 0);
      const bool in_step =
          ReadFile(kob.Received()) == ListOfDay(day) && testing::FileTime(kob.Received()) == Time(day);
      EXPECT_EQ(in_step, healing && day >= 4);
    }
  }
}

}  // namespace
}  // namespace kob
