// Two runs at once on one program directory: the lock KOB.LCK lets one work
// while the other stops at once with its message, on the screen, in the log
// and in KOB.MSG; a run killed while it holds the lock takes its archiver
// with it, and does not block the next run once that is gone. The archiver
// commands wait at a gate the test opens, so that the run that got the lock
// is sure to hold it while the other one starts.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e_util.h"
#include "kob_process.h"
#include "test_util.h"

namespace kob {
namespace {

// True when the process `pid` has ended (a zombie that nobody has reaped
// yet has ended too).
bool Gone(pid_t pid) {
  if (kill(pid, 0) != 0) return errno == ESRCH;
  const std::string stat = testing::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

using std::chrono::milliseconds, testing::Config, testing::Count, testing::CrLfLines, testing::Day,
    testing::Diff, testing::Exists, testing::HasSubstr, testing::kBanner, testing::KobDat,
    testing::KobProcess, testing::KobSetup, testing::LaunchOf, testing::ListDirectory, testing::MakeDirectory,
    testing::MaskTimes, testing::ReadFile, testing::RunTool, testing::ScopedTempDir, testing::Time,
    testing::WaitForFile, testing::WriteFile;

// A system whose archiver calls can be made to wait at a gate, so that the
// run that gets there holds the lock until the test opens the gate.
class TwoRunsTest : public ::testing::Test {
 protected:
  TwoRunsTest() {
    testing::UseKobTimeZone();
    for (const char* dir : {"in", "lists", "out", "log", "own"}) MakeDirectory(kob_.Path(dir));
  }

  // `command`, after it has told that it started and the gate has opened:
  // in the root for packing, in its own directory for unpacking, where the
  // archiver may write nowhere else. The two files go again, so that the archiver
  // leaves nothing but the archive's diffs.
  std::string Gated(const std::string& command, bool unpacker) const {
    const std::string dir = unpacker ? "" : kob_.root().path() + "/";
    return "touch " + dir + "started; while [ ! -e " + dir + "gate ]; do sleep 0.01; done; rm -f " + dir +
           "started " + dir + "gate; " + command;
  }

  void WriteReceiverConfig(const std::string& unzip) const {
    kob_.WriteConfig(
        testing::WithoutKeys(Config({"LOGNAME=log/kob.log", "INPATH=in", "LISTPATH=lists", "WRITEMSG"}),
                             {"OS2UNPACKERZIP="}, {"OS2UNPACKERZIP=" + unzip}));
  }
  void WriteSenderConfig(const std::string& zip) const {
    kob_.WriteConfig(
        Config({"LOGNAME=log/kob.log", "INPATH=in", "LISTPATH=lists", "MYOWN=own/FILES.BBS", "ADRESSE=123456",
                "DIFFPATH=out", "PACKER=ZIP", "OS2PACKERZIP=" + zip, "FILESBBS", "WRITEMSG"}));
  }

  // Packs a complete diff of `list` for day `day` into INPATH as `archive`.
  void WriteZippedDiff(const std::string& archive, const std::string& list, int day) const {
    ScopedTempDir scratch;
    const std::string member = archive.substr(0, 9) + "0" + archive.substr(10);
    WriteFile(scratch.Path(member), Diff(list, 0, day, list + "\r\n"));
    ASSERT_EQ(RunTool({"zip", "-j", "-q", kob_.Path("in/" + archive), scratch.Path(member)}), 0);
  }

  std::string LockMessage() const {
    return "Fehler: KOB läuft bereits, Sperrdatei " + kob_.ProgramDir() + "/KOB.LCK ist belegt !";
  }

  // Starts two runs with `args` at once. The one that does not get the lock
  // must stop at once, with the lock message, while the other one waits at
  // the gate; then the gate opens and the other one must end normally.
  void RaceTwoRuns(const std::vector<std::string>& args, bool unpacker) const {
    KobProcess a(LaunchOf(kob_, args));
    KobProcess b(LaunchOf(kob_, args));
    const auto deadline = std::chrono::steady_clock::now() + milliseconds(10000);
    while (!a.Ended() && !b.Ended() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(milliseconds(2));
    }
    ASSERT_TRUE(a.Ended() || b.Ended()) << "neither run stopped, both went on:\n" << a.Screen() << b.Screen();
    KobProcess& loser = a.Ended() ? a : b;
    KobProcess& winner = a.Ended() ? b : a;
    const KobProcess::Result lost = loser.Finish();
    EXPECT_EQ(lost.exit_code, 1);
    EXPECT_EQ(lost.screen, kBanner + "\n" + LockMessage() + "\n\n");
    const std::string started =
        unpacker ? testing::WaitForUnpackerFile(kob_.Path("in"), "started") : kob_.Path("started");
    ASSERT_TRUE(!started.empty() && WaitForFile(started));
    EXPECT_FALSE(winner.Ended());
    WriteFile(started.substr(0, started.rfind('/') + 1) + "gate", "");
    const KobProcess::Result won = winner.Finish();
    EXPECT_EQ(won.exit_code, 0) << won.screen;
    EXPECT_EQ(Count(MaskTimes(ReadFile(kob_.Path("log/kob.log"))), "? hh:mm:ss  " + LockMessage() + "\r\n"),
              1u)
        << ReadFile(kob_.Path("log/kob.log"));
    EXPECT_EQ(
        Count(MaskTimes(ReadFile(kob_.ProgramDir() + "/KOB.MSG")), "  hh:mm:ss  " + LockMessage() + "\r\n"),
        1u);
  }

  KobSetup kob_;
};

TEST_F(TwoRunsTest, OfTwoUpdateRunsOneWorksAndTheOtherStops) {
  ASSERT_NO_FATAL_FAILURE(WriteZippedDiff("QX111111.Z60", "A.LST", 1));
  WriteReceiverConfig(Gated("unzip -o -qq %A", true));
  ASSERT_NO_FATAL_FAILURE(RaceTwoRuns({}, true));
  if (HasFatalFailure()) return;
  EXPECT_EQ(ReadFile(kob_.Path("lists/A.LST")), "A.LST\r\n");
  EXPECT_EQ(testing::FileTime(kob_.Path("lists/A.LST")), Time(1));
  EXPECT_EQ(ListDirectory(kob_.Path("in")), std::vector<std::string>{}) << "applied and cleaned up once";

  ASSERT_NO_FATAL_FAILURE(WriteZippedDiff("QX222222.Z61", "B.LST", 2));
  WriteReceiverConfig("unzip -o -qq %A");
  const testing::RunResult next = kob_.Run();
  EXPECT_EQ(next.exit_code, 0) << next.out;
  EXPECT_EQ(ReadFile(kob_.Path("lists/B.LST")), "B.LST\r\n");
}

TEST_F(TwoRunsTest, OfTwoMakeRunsOneWorksAndTheOtherStops) {
  const std::string list = CrLfLines({"A", "B", "C"});
  WriteFile(kob_.Path("own/FILES.BBS"), list);
  testing::SetFileTime(kob_.Path("own/FILES.BBS"), Day(1));
  WriteSenderConfig(Gated("zip -j -q %A %F", false));
  ASSERT_NO_FATAL_FAILURE(RaceTwoRuns({"MAKE"}, false));
  if (HasFatalFailure()) return;
  EXPECT_EQ(ListDirectory(kob_.Path("out")), (std::vector<std::string>{"FILES.BBS", "QX123456.Z60"}));
  EXPECT_EQ(Count(ReadFile(kob_.Path("out/FILES.BBS")), "\r\n"), 1u);
  EXPECT_EQ(ReadFile(kob_.ProgramDir() + "/FILES.KOB"), list);
  EXPECT_EQ(testing::FileTime(kob_.ProgramDir() + "/FILES.KOB"), Time(1));
  EXPECT_EQ(ReadFile(kob_.ProgramDir() + "/KOB.DAT"), KobDat(1));

  WriteFile(kob_.Path("own/FILES.BBS"), CrLfLines({"A", "X", "C"}));
  testing::SetFileTime(kob_.Path("own/FILES.BBS"), Day(2));
  WriteSenderConfig("zip -j -q %A %F");
  const testing::RunResult next = kob_.Run({"MAKE"});
  EXPECT_EQ(next.exit_code, 0) << next.out;
  EXPECT_TRUE(Exists(kob_.Path("out/QX123456.Z61")));
  EXPECT_EQ(ReadFile(kob_.ProgramDir() + "/KOB.DAT"), KobDat(2));
}

// kob is killed (SIGKILL) while its archiver works, a shell that left a
// child running. Nothing of the archiver outlives the run: its processes
// end at once, and until the last is gone they hold the lock, so that a run
// started right away finds the lock held or starts after them, never beside
// them. The next run does the job and removes the killed run's directory.
// Safeguards: the watcher that kills the archiver's group when kob ends,
// and the lock held by the group.
TEST_F(TwoRunsTest, AKilledRunsArchiverEndsWithItAndNoRunStartsBesideIt) {
  ASSERT_NO_FATAL_FAILURE(WriteZippedDiff("QX111111.Z60", "A.LST", 1));
  WriteReceiverConfig("sleep 30 & echo $$ $! > pids; while :; do echo x >> grows; sleep 0.01; done");
  KobProcess killed(LaunchOf(kob_));
  const std::string pids = testing::WaitForUnpackerFile(kob_.Path("in"), "pids");
  ASSERT_FALSE(pids.empty());
  std::this_thread::sleep_for(milliseconds(50));  // the pids are written
  pid_t shell = 0;
  pid_t child = 0;
  std::istringstream(ReadFile(pids)) >> shell >> child;
  ASSERT_GT(child, 1);
  killed.Kill();
  EXPECT_EQ(killed.Wait(), 128 + SIGKILL);

  WriteReceiverConfig("unzip -o -qq %A");
  const testing::RunResult at_once = kob_.Run();
  EXPECT_TRUE(at_once.exit_code == 0 || (at_once.exit_code == 1 && at_once.err == LockMessage() + "\n"))
      << at_once.exit_code << at_once.out << at_once.err;
  bool gone = false;
  for (int i = 0; i < 200 && !gone; ++i) {
    gone = Gone(shell) && Gone(child);
    if (!gone) std::this_thread::sleep_for(milliseconds(10));
  }
  EXPECT_TRUE(gone) << "the unpacker lives on after kob";
  for (const pid_t pid : {shell, child}) {
    if (!Gone(pid)) kill(pid, SIGKILL);
  }
  const testing::RunResult next = kob_.Run();
  EXPECT_EQ(next.exit_code, 0) << next.out << next.err;
  EXPECT_EQ(ReadFile(kob_.Path("lists/A.LST")), "A.LST\r\n");
  EXPECT_EQ(ListDirectory(kob_.Path("in")), std::vector<std::string>{}) << "the killed run's directory goes";
}

TEST_F(TwoRunsTest, ALockFileThatCannotBeCreatedStopsTheRunWithItsName) {
  MakeDirectory(kob_.ProgramDir() + "/KOB.LCK");
  WriteReceiverConfig("unzip -o -qq %A");
  const testing::RunResult run = kob_.Run();
  const std::string message = "Fehler: Kann Sperrdatei " + kob_.ProgramDir() + "/KOB.LCK nicht anlegen !";
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, kBanner + "\n\n");
  EXPECT_EQ(run.err, message + "\n");
  EXPECT_THAT(MaskTimes(ReadFile(kob_.Path("log/kob.log"))), HasSubstr("? hh:mm:ss  " + message + "\r\n"));
}

}  // namespace
}  // namespace kob
