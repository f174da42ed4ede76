// The MAKE run's dates seen from sender and receiver together: a list edited
// again on the day it was posted, the way to post the complete list again, a
// list dated back before the last MAKE, and an archiver that fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e_util.h"
#include "kob_process.h"
#include "test_util.h"

namespace kob {
namespace {

using testing::CrLfLines, testing::Exists, testing::FileTime, testing::HasSubstr, testing::kBanner,
    testing::KobSetup, testing::ListDirectory, testing::ReadFile, testing::RunResult, testing::SetFileTime,
    testing::WriteFile;

// 1 March 2025 is day 60 of the year.
platform::DateTime At(int day, int hour) {
  // Day supplies a day of March 2025 and only the hour is replaced, so At(1, 8) and At(1, 18) are
  // two times on one date.
  platform::DateTime date = testing::Day(day);
  date.hour = hour;
  return date;
}

class MakeDatesE2eTest : public ::testing::Test {
 protected:
  MakeDatesE2eTest() {
    testing::UseKobTimeZone();
    for (const KobSetup* k : {&sender_, &receiver_}) {
      for (const char* dir : {"in", "lists", "out", "log"}) testing::MakeDirectory(k->Path(dir));
    }
    // The sender packs with the real zip; -j stores the diff without its path, so the archive
    // holds just the bare file name.
    sender_.WriteConfig(testing::WithoutKeys(testing::SenderConfigLines("FILES.BBS"), {},
                                             {"PACKER=ZIP", "OS2PACKERZIP=zip -j -q %A %F"}));
    receiver_.WriteConfig(testing::ReceiverConfigLines());
  }

  std::string List() const { return sender_.Path("lists/FILES.BBS"); }
  std::string Received() const { return receiver_.Path("lists/FILES.BBS"); }

  // The time is set after the write, which would otherwise leave the present time on the list.
  // MAKE goes by the list's date, so each edit needs a chosen one.
  void Edit(const std::vector<std::string>& lines, const platform::DateTime& when) const {
    WriteFile(List(), CrLfLines(lines));
    SetFileTime(List(), when);
  }

  RunResult Make(const std::vector<std::string>& args = {"MAKE"}) const { return sender_.Run(args); }

  // Carries the sender's archives to the receiver and runs its update.
  void Carry() const {
    for (const std::string& name : ListDirectory(sender_.Path("out"))) {
      // rfind with position 0 is a prefix test. Renaming empties the sender's out directory, so a
      // later check that it is empty shows that the run in between made no archive.
      if (name.rfind("QX", 0) == 0)
        std::filesystem::rename(sender_.Path("out/" + name), receiver_.Path("in/" + name));
    }
    const RunResult update = receiver_.Run();
    // A failed ASSERT leaves only this method, which is why the tests call it inside
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(update.exit_code, 0) << update.out << update.err;
    ASSERT_EQ(update.err, "");
  }

  // Bytes and time must both match, because the update gives the receiver's list the time stored
  // in the diff.
  void ExpectReceiverHasTheList() const {
    EXPECT_EQ(ReadFile(Received()), ReadFile(List()));
    EXPECT_EQ(FileTime(Received()), FileTime(List()));
  }

  KobSetup sender_;
  KobSetup receiver_;
};

const std::string k13 = "(13) KOB MAKE wurde am 1.3.2025 schon aufgerufen !";

TEST_F(MakeDatesE2eTest, ASameDayEditGoesOutWithTheNextDatesDiff) {
  Edit({"A", "B"}, At(1, 8));
  ASSERT_EQ(Make().exit_code, 0);
  ASSERT_NO_FATAL_FAILURE(Carry());
  ExpectReceiverHasTheList();

  // Ten hours later is still the same date, so this run ends with (13). It must leave the kept
  // copy at A, B: the receiver still has that version, and the next diff has to start from it.
  Edit({"A", "B", "C"}, At(1, 18));
  const RunResult again = Make();
  EXPECT_EQ(again.exit_code, 0) << "a normal end: cron must not mail it";
  EXPECT_EQ(again.out, kBanner + k13 + "\n\n");
  EXPECT_EQ(again.err, "");
  EXPECT_TRUE(ListDirectory(sender_.Path("out")).empty());

  Edit({"A", "B", "C", "D"}, At(2, 8));
  const RunResult next = Make();
  EXPECT_EQ(next.exit_code, 0) << next.err;
  EXPECT_THAT(next.out, HasSubstr("Erstelle Diff-File QX123456.061"));
  ASSERT_NO_FATAL_FAILURE(Carry());
  ExpectReceiverHasTheList();  // both edits arrived
}

// The recipe of the README: delete the kept copy and KOB.DAT, run MAKE.
TEST_F(MakeDatesE2eTest, TheCompleteListIsPostedAgainWithoutKeptCopyAndKobDat) {
  Edit({"A", "B"}, At(1, 8));
  ASSERT_EQ(Make().exit_code, 0);
  ASSERT_NO_FATAL_FAILURE(Carry());
  Edit({"A", "X", "C"}, At(1, 18));
  ASSERT_EQ(Make().out, kBanner + k13 + "\n\n");

  // The kept copy alone is not enough: the list's date had its diff.
  std::filesystem::remove(sender_.ProgramDir() + "/FILES.KOB");
  RunResult run = Make();
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, kBanner + k13 + "\n\n");

  // KOB.DAT remembers the date of the last posted list and is what answers (13). With it and the
  // kept copy gone, the run behaves like a first one, although the list's date is still 1 March.
  std::filesystem::remove(sender_.ProgramDir() + "/KOB.DAT");
  run = Make();
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("Poste komplette Liste: lists/FILES.BBS\n"));
  // Day 60 gives the diff the extension 060; the archive keeps the last two digits behind the
  // packer's letter, hence Z60.
  EXPECT_EQ(ListDirectory(sender_.Path("out")), (std::vector<std::string>{"QX123456.Z60"}));
  ASSERT_NO_FATAL_FAILURE(Carry());
  ExpectReceiverHasTheList();

  // The chain goes on from the complete list.
  Edit({"A", "X", "C", "D"}, At(2, 8));
  ASSERT_EQ(Make().exit_code, 0);
  ASSERT_NO_FATAL_FAILURE(Carry());
  ExpectReceiverHasTheList();
}

TEST_F(MakeDatesE2eTest, AListDatedBackSaysSoAndTouchingItSendsIt) {
  Edit({"A", "B"}, At(1, 8));
  ASSERT_EQ(Make().exit_code, 0);
  Edit({"A", "B", "C"}, At(3, 8));
  ASSERT_EQ(Make().exit_code, 0);
  ASSERT_NO_FATAL_FAILURE(Carry());
  // Taken after the MAKE of 3 March, so that the loop below can show that refused runs leave the
  // remembered date alone.
  const std::string kob_dat = ReadFile(sender_.ProgramDir() + "/KOB.DAT");

  Edit({"A", "B"}, At(1, 8));  // the backup of day 1 put back
  const std::string said =
      kBanner + "lists/FILES.BBS vom 1.3.2025 ist älter als die Liste des letzten MAKE vom 3.3.2025 " +
      "(zurückgespieltes Backup?) !\nZum Senden dieser Liste: touch lists/FILES.BBS, dann MAKE erneut; die "
      "zuletzt " +
      "gesendete Liste ist " + sender_.ProgramDir() + "/FILES.KOB\n\n";
  // The second round gives an interval of 7 days as well: the message about the older list must
  // come up there too, not the one about days still to wait.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"MAKE"}, {"MAKE", "7"}}) {
    SCOPED_TRACE(args.size());
    const RunResult run = Make(args);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, said);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(ListDirectory(sender_.Path("out")).empty());
    EXPECT_EQ(ReadFile(sender_.ProgramDir() + "/KOB.DAT"), kob_dat);
  }
  // The run ends with 0 and an empty standard error, but the log marks the line with a question
  // mark, as it does for errors.
  EXPECT_THAT(testing::MaskTimes(ReadFile(sender_.Path("log/kob.log"))),
              HasSubstr("? hh:mm:ss  lists/FILES.BBS vom"));

  // touch sets the present time, so the extension depends on the day the test runs; the check
  // below therefore stops at the dot.
  ASSERT_EQ(testing::RunTool({"touch", List()}), 0);
  const RunResult sent = Make();
  EXPECT_EQ(sent.exit_code, 0) << sent.err;
  EXPECT_THAT(sent.out, HasSubstr("Erstelle Diff-File QX123456."));
  ASSERT_NO_FATAL_FAILURE(Carry());
  ExpectReceiverHasTheList();  // the receivers' lists are the backup again
}

TEST_F(MakeDatesE2eTest, AnArchiverThatEndsWithAnErrorStopsWith20AndNothingGoesOut) {
  // zip itself succeeds here and leaves a whole archive; only the exit 12 behind it makes the
  // command fail. So the status alone has to stop the run.
  sender_.WriteConfig(testing::WithoutKeys(testing::SenderConfigLines("FILES.BBS"), {},
                                           {"PACKER=ZIP", "OS2PACKERZIP=zip -j -q %A %F; exit 12"}));
  Edit({"A", "B"}, At(1, 8));
  const RunResult run = Make();
  EXPECT_EQ(run.exit_code, 1);
  // Exec-Error 0 says that the shell could be started; Status 12 is what the command returned.
  EXPECT_EQ(
      run.err,
      "Fehler: (20) Kann zip -j -q %A %F; exit 12 nicht ausführen oder zuwenig Speicher ! Exec-Error 0, "
      "Status 12\n");
  EXPECT_TRUE(ListDirectory(sender_.Path("out")).empty()) << "its archive may be incomplete";
  EXPECT_FALSE(Exists(sender_.ProgramDir() + "/KOB.DAT"));
  EXPECT_FALSE(Exists(sender_.ProgramDir() + "/FILES.KOB"));

  sender_.WriteConfig(testing::WithoutKeys(testing::SenderConfigLines("FILES.BBS"), {},
                                           {"PACKER=ZIP", "OS2PACKERZIP=zip -j -q %A %F"}));
  // The list still has the date of the failed run. This MAKE gets through only because that run
  // wrote no KOB.DAT; otherwise it would end with (13).
  ASSERT_EQ(Make().exit_code, 0);
  ASSERT_NO_FATAL_FAILURE(Carry());
  ExpectReceiverHasTheList();
}

}  // namespace
}  // namespace kob
