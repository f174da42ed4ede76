// An update run killed at a chosen call (the fault shim's KOB_FAULT_KILL):
// what it leaves is recognised and cleaned up by the next run, which says
// so, and leaves LISTPATH and INPATH as a run that was never stopped.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "e2e_util.h"
#include "robustness_util.h"
#include "test_util.h"

namespace kob {
namespace {

using testing::Count, testing::Day, testing::HasSubstr, testing::ListDirectory, testing::Not,
    testing::ReadFile, testing::RunResult, testing::SenderAndReceiver, testing::Time;

const std::string kOld = testing::ListText(40, "alt");
const std::string kNew = testing::EditedList(kOld, 7, "neu", 2);

// A sender and a receiver in step at day 1, and the sender's change diff of
// day 2 (QX123456.061) in the receiver's INPATH.
class StoppedUpdateTest : public ::testing::Test {
 protected:
  StoppedUpdateTest() {
    testing::UseKobTimeZone();
    const std::string failed = kob_.Publish(1, kOld);
    if (!failed.empty()) ADD_FAILURE() << failed;
    kob_.SetList(2, kNew);
    const RunResult make = kob_.Make();
    if (make.exit_code != 0) ADD_FAILURE() << make.out << make.err;
    kob_.Carry();
  }

  // The update, killed right before its first call of `kind` on a path that
  // holds `path`.
  RunResult KilledUpdate(const std::string& kind, const std::string& path) const {
    return kob_.Update(testing::FaultShimEnv({.kind = kind, .path = path, .kill = true}));
  }

  SenderAndReceiver kob_;
};

// Killed right before the new list is renamed over the old one: the whole
// new list lies beside it under its temporary name, even with its new time.
// The next run removes it and applies the diff anew.
TEST_F(StoppedUpdateTest, ATemporaryListLeftByAKilledRunIsRemovedByTheNext) {
  const RunResult killed = KilledUpdate("rename", "lists/FILES.BBS");
  ASSERT_EQ(killed.exit_code, 128 + 9) << killed.out << killed.err;
  ASSERT_EQ(ListDirectory(kob_.receiver().Path("lists")),
            (std::vector<std::string>{"FILES.BBS", "FILES.BBS.KOB-TEMPORARY"}));
  EXPECT_TRUE(ReadFile(kob_.Received()) == kOld);

  const RunResult run = kob_.Update();
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_EQ(Count(run.out, "Entferne Rest eines abgebrochenen Laufs: lists/FILES.BBS.KOB-TEMPORARY\n"), 1u)
      << run.out;
  EXPECT_EQ(ListDirectory(kob_.receiver().Path("lists")), std::vector<std::string>{"FILES.BBS"});
  EXPECT_TRUE(ReadFile(kob_.Received()) == kNew);
  EXPECT_EQ(testing::FileTime(kob_.Received()), Time(2));
  EXPECT_EQ(testing::DiffFiles(kob_.receiver().Path("in")), std::vector<std::string>{});
}

// Killed after the list was replaced, before the clean-up erased the diff:
// the list has the diff's NTime and its size. The next run cleans the diff
// up as applied, with a line, instead of reporting "Diff schon bearbeitet !"
// at every run from then on.
TEST_F(StoppedUpdateTest, ADiffAppliedByAKilledRunIsCleanedUpByTheNext) {
  const RunResult killed = KilledUpdate("unlink", "in/QX123456.061");
  ASSERT_EQ(killed.exit_code, 128 + 9) << killed.out << killed.err;
  ASSERT_TRUE(ReadFile(kob_.Received()) == kNew);
  ASSERT_EQ(testing::DiffFiles(kob_.receiver().Path("in")), std::vector<std::string>{"QX123456.061"});

  const RunResult run = kob_.Update();
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_EQ(
      Count(run.out, "QX123456.061: Diff schon bearbeitet, Rest eines abgebrochenen Laufs: wird entfernt\n"),
      1u)
      << run.out;
  EXPECT_EQ(Count(run.out + run.err, "Diff schon bearbeitet !"), 0u);
  EXPECT_EQ(testing::DiffFiles(kob_.receiver().Path("in")), std::vector<std::string>{});
  EXPECT_TRUE(ReadFile(kob_.Received()) == kNew);
  EXPECT_EQ(testing::FileTime(kob_.Received()), Time(2));
  // Bound, with the time and size the diff gave the list.
  EXPECT_THAT(
      ReadFile(kob_.receiver().ProgramDir() + "/KOB.SER"),
      HasSubstr("\n123456 FILES.BBS vom 02.03.2025 10:20:30, " + std::to_string(kNew.size()) + " Bytes\n"));
  EXPECT_THAT(kob_.Update().out, Not(HasSubstr("QX123456.061"))) << "nothing left to say";
}

}  // namespace
}  // namespace kob
