// A stop signal (SIGTERM, SIGINT, SIGHUP) while kob waits for a program it
// started: the update's archiver, MAKE's after-make command. kob stops
// that program's process group, removes its temporary files, releases the
// lock, logs and shows a line, ends with 1, and the next run does the job.
// (The signal while MAKE packs: make_robustness_test.cpp.)
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e_util.h"
#include "kob_process.h"
#include "robustness_util.h"
#include "test_util.h"

namespace kob {
namespace {

using std::chrono::milliseconds, testing::Count, testing::HasSubstr, testing::KobProcess, testing::LaunchOf,
    testing::ReadFile, testing::SenderAndReceiver;

// The command that kob started writes "$$ $!" (itself and a child it left
// running) to `pid_file`; this waits for it.
struct Started {
  pid_t command = 0;
  pid_t child = 0;
};

Started WaitForStart(const std::string& pid_file) {
  Started started;
  if (pid_file.empty() || !testing::WaitForFile(pid_file)) return started;
  std::this_thread::sleep_for(milliseconds(50));  // the pids are written
  std::istringstream(ReadFile(pid_file)) >> started.command >> started.child;
  return started;
}

bool Gone(pid_t pid) {
  if (kill(pid, 0) != 0) return errno == ESRCH;
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

bool BothGone(const Started& started) {
  for (int i = 0; i < 300; ++i) {
    if (Gone(started.command) && Gone(started.child)) return true;
    std::this_thread::sleep_for(milliseconds(10));
  }
  kill(started.command, SIGKILL);
  kill(started.child, SIGKILL);
  return false;
}

// The receiver's archiver sleeps. Safeguards: the archiver's own process
// group and the handler's SIGTERM to it; the stop raised at the next check.
TEST(SignalledRunTest, ASignalWhileTheUpdateUnpacksStopsItCleanly) {
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal_number));
    SenderAndReceiver kob("ZIP");
    const std::string old_list = testing::ListText(200, "alt");
    ASSERT_EQ(kob.Publish(1, old_list), "");
    const std::string new_list = testing::EditedList(old_list, 7, "neu", 3);
    kob.SetList(2, new_list);
    ASSERT_EQ(kob.Make().exit_code, 0);
    kob.Carry();
    const std::vector<std::string> config = {"LOGNAME=log/kob.log", "INPATH=in", "LISTPATH=lists"};
    std::vector<std::string> slow = testing::Config(config);
    for (std::string& line : slow) {
      if (line.rfind("OS2UNPACKERZIP=", 0) == 0)
        line = "OS2UNPACKERZIP=sleep 30 & echo $$ $! > unpacker.pid; wait; unzip -o -qq -j %A";
    }
    kob.receiver().WriteConfig(slow);
    KobProcess update(LaunchOf(kob.receiver()));
    const Started started =
        WaitForStart(testing::WaitForUnpackerFile(kob.receiver().Path("in"), "unpacker.pid"));
    ASSERT_GT(started.child, 1);
    const std::string log_before = ReadFile(kob.receiver().Path("log/kob.log"));
    kill(update.pid(), signal_number);
    EXPECT_EQ(update.Wait(milliseconds(10000)), 1) << update.Screen();
    EXPECT_TRUE(BothGone(started)) << "the unpacker lives on after kob";
    const std::string name = signal_number == SIGTERM  ? "SIGTERM"
                             : signal_number == SIGINT ? "SIGINT"
                                                       : "SIGHUP";
    const std::string line = "Fehler: Abbruch durch Signal " + name + " !";
    EXPECT_THAT(update.Screen(), HasSubstr(line));
    EXPECT_THAT((ReadFile(kob.receiver().Path("log/kob.log"))).substr(log_before.size()), HasSubstr(line));
    EXPECT_EQ(testing::ListDirectory(kob.receiver().Path("lists")), std::vector<std::string>{"FILES.BBS"});
    EXPECT_EQ(testing::ListDirectory(kob.receiver().Path("in")), std::vector<std::string>{"QX123456.Z61"})
        << "the unpacker's directory goes with the stopped run";
    EXPECT_TRUE(ReadFile(kob.Received()) == old_list);
    // The lock is free, and the next run does the job.
    kob.receiver().WriteConfig(testing::Config(config));
    EXPECT_EQ(kob.Update().exit_code, 0);
    EXPECT_TRUE(ReadFile(kob.Received()) == new_list);
  }
}

// A signal while AFTERMAKE runs, which has moved the diff out of DIFFPATH
// (a hatch that takes the file): the diff is published, so the job stays in
// the journal, and the rerun runs AFTERMAKE again (a second hatch of a file
// is harmless; a missing one would cost every receiver its chain). Nothing
// else happens twice, and the diff gone from DIFFPATH is not missed.
// Safeguards: the journal removed only after AFTERMAKE; the journal at
// PUBLISHED once the diff and its line are on the disk.
TEST(SignalledRunTest, ASignalDuringAfterMakeLeavesTheJobForTheRerun) {
  SenderAndReceiver kob;
  const std::string old_list = testing::ListText(200, "alt");
  ASSERT_EQ(kob.Publish(1, old_list), "");
  const std::string bbs_before = ReadFile(kob.Out("FILES.BBS"));
  const std::string config = kob.sender().ProgramDir() + "/KOB.CFG";
  const std::string normal = ReadFile(config);
  testing::WriteFile(config, normal +
                                 "\r\nAFTERMAKE=f=%NAME; echo $f >> aftermake.log; mv out/$f hatched; "
                                 "sleep 30 & echo $$ $! > aftermake.pid; wait\r\n");
  const std::string new_list = testing::EditedList(old_list, 5, "neu", 2);
  kob.SetList(2, new_list);
  KobProcess make(LaunchOf(kob.sender(), {"MAKE"}));
  const Started started = WaitForStart(kob.sender().Path("aftermake.pid"));
  ASSERT_GT(started.child, 1);
  kill(make.pid(), SIGTERM);
  EXPECT_EQ(make.Wait(milliseconds(10000)), 1) << make.Screen();
  EXPECT_TRUE(BothGone(started)) << "the after-make command lives on after kob";
  EXPECT_THAT(make.Screen(), HasSubstr("Fehler: Abbruch durch Signal SIGTERM !"));
  EXPECT_TRUE(testing::Exists(kob.sender().ProgramDir() + "/KOB.JOB/JOURNAL"));

  testing::WriteFile(config, normal);
  const testing::RunResult rerun = kob.Make();
  EXPECT_EQ(rerun.exit_code, 0) << rerun.out;
  EXPECT_THAT(rerun.out, HasSubstr("Beende unterbrochenen MAKE-Lauf: QX123456.061"));
  EXPECT_EQ(Count(kob.AfterMakeLog(), "QX123456.061"), 2u) << kob.AfterMakeLog();
  EXPECT_EQ(Count(ReadFile(kob.Out("FILES.BBS")).substr(bbs_before.size()), "QX123456.061"), 1u);
  EXPECT_FALSE(testing::Exists(kob.sender().ProgramDir() + "/KOB.JOB"));
  EXPECT_EQ(testing::DiffFiles(kob.sender().Path("out")), std::vector<std::string>{}) << "made again";
  testing::WriteFile(kob.In("QX123456.061"), ReadFile(kob.sender().Path("hatched")));
  EXPECT_EQ(kob.Update().exit_code, 0);
  EXPECT_TRUE(ReadFile(kob.Received()) == new_list);
}

}  // namespace
}  // namespace kob
