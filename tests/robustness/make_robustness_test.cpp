// A sender's MAKE disturbed: its list appended to while it runs, a signal
// while the packer works, a KOB.CFG or list that is a FIFO, and a run that
// fails after its diff was written. Whatever happens, the next run must
// bring every receiver into step, and each diff must reach DIFFPATH,
// FILES.BBS and AFTERMAKE exactly once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e_util.h"
#include "kob_process.h"
#include "list_reference.h"
#include "robustness_util.h"
#include "test_util.h"

namespace kob {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using testing::Count;
using testing::Day;
using testing::Exists;
using testing::KobDat;
using testing::KobProcess;
using testing::LaunchOf;
using testing::ReadFile;
using testing::RunResult;
using testing::SenderAndReceiver;
using testing::Time;
using testing::WriteFile;

const std::string kLine = "QX123456.061 Pendrak f\x81r    FILES.BBS   Tag: 061 (ungepackt)\r\n";

// An upload lands in the own list at a random moment of MAKE: a line is
// appended and the list gets a later time. Whatever the run made of it, the
// kept copy must be what the receivers got, so that the next day's diff fits
// them. Safeguards: the list read once, into the new kept copy, and the diff
// made from that copy with the NSize and NTime of the same state.
TEST(MakeDisturbedTest, AListAppendedToDuringMakeNeverCostsTheReceiversTheirStep) {
  constexpr int kTries = 15;
  const std::string day1 = testing::ListText(30000, "alt");
  const std::string day2 = testing::EditedList(day1, 101, "neu", 20);
  std::mt19937 random(20250302);
  long make_us = 0;
  int faults = 0;
  std::vector<std::string> shown;
  for (int attempt = 0; attempt <= kTries; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    SenderAndReceiver kob;
    ASSERT_EQ(kob.Publish(1, day1), "");
    kob.SetList(2, day2);
    const auto start = std::chrono::steady_clock::now();
    KobProcess make(LaunchOf(kob.sender(), {"MAKE"}));
    if (attempt > 0) {  // the first run only measures how long MAKE takes
      std::this_thread::sleep_for(
          std::chrono::microseconds(std::uniform_int_distribution<long>(0, make_us)(random)));
      std::ofstream(kob.OwnList(), std::ios::binary | std::ios::app) << "UPLOAD.ZIP  frisch hochgeladen\r\n";
      testing::SetFileTime(kob.OwnList(), Day(3));
    }
    const KobProcess::Result made = make.Finish();
    if (attempt == 0) {
      make_us =
          std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
              .count();
      continue;
    }
    ASSERT_TRUE(made.exit_code == 0 || made.exit_code == 1) << made.screen;
    std::string fault;
    // What was sent, and what was kept: a run that started over after the
    // upload sends the list of day 3 instead.
    const std::vector<std::string> sent_files = testing::DiffFiles(kob.sender().Path("out"));
    const std::string diff = sent_files.size() == 1 ? ReadFile(kob.Out(sent_files[0])) : "";
    if (made.exit_code == 0 && ReadFile(kob.KobDatPath()) != KobDat(1)) {
      const std::optional<std::string> sent = reference::ApplyModelDiff(day1, diff);
      const reference::ModelHeader header = reference::ReadModelHeader(diff);
      if (!sent || *sent != ReadFile(kob.Kept()) || header.n_time != testing::FileTime(kob.Kept()))
        fault += " the kept copy is not what the diff makes;";
    }
    kob.Carry();
    const RunResult update = kob.Update();
    // The next day, untroubled.
    const std::string day4 = testing::EditedList(ReadFile(kob.OwnList()), 97, "tag4", 2);
    kob.SetList(4, day4);
    const RunResult next = kob.Make();
    if (next.exit_code != 0) fault += " the next MAKE ended with " + std::to_string(next.exit_code) + ";";
    kob.Carry();
    const RunResult next_update = kob.Update();
    if (ReadFile(kob.Received()) != day4 || testing::FileTime(kob.Received()) != Time(4))
      fault += " the next day's diff does not bring the receiver into step (" +
               std::to_string(ReadFile(kob.Received()).size()) + " bytes of " + std::to_string(day4.size()) +
               ")";
    if (!fault.empty()) {
      ++faults;
      shown.push_back("attempt " + std::to_string(attempt) + " (MAKE exit " + std::to_string(made.exit_code) +
                      "):" + fault);
    }
  }
  std::string text;
  for (const std::string& s : shown) text += "\n  " + s;
  EXPECT_EQ(faults, 0) << faults << " of " << kTries
                       << " appended lists cost the receivers their step:" << text;
}

// Uploads land all the time, so every copy MAKE makes of the list is
// written to while it is read. No diff may go out of such a copy: its NSize
// and NTime would not be those of the bytes sent, and it may be a mixture of
// two versions. MAKE starts again a few times and then stops with 1, or
// sends a copy that was not written to. Safeguard: the list's identity
// (inode, size, mtime and ctime in nanoseconds) before and after the copy.
TEST(MakeDisturbedTest, AListWrittenToAllTheTimeIsNeverSentFromAHalfCopy) {
  SenderAndReceiver kob;
  const std::string day1 = testing::ListText(800000, "alt");  // some 20 MB: a copy takes a while
  ASSERT_EQ(kob.Publish(1, day1), "");
  kob.SetList(2, testing::EditedList(day1, 1001, "neu", 10));
  std::atomic<bool> done{false};
  std::thread uploads([&] {
    std::ofstream list(kob.OwnList(), std::ios::binary | std::ios::app);
    for (int i = 0; !done; ++i) {
      list << "UPLOAD" << i << ".ZIP  frisch hochgeladen\r\n" << std::flush;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  const RunResult made = kob.Make();
  done = true;
  uploads.join();
  const std::vector<std::string> sent = testing::DiffFiles(kob.sender().Path("out"));
  RecordProperty("exit_code", made.exit_code);
  if (made.exit_code == 1) {
    EXPECT_NE(made.err.find("wird während MAKE ständig geändert, kein Diff erstellt !"), std::string::npos)
        << made.out << made.err;
    EXPECT_EQ(sent, std::vector<std::string>{}) << "a diff went out of a run that stopped";
    EXPECT_EQ(ReadFile(kob.KobDatPath()), KobDat(1));
  } else {
    ASSERT_EQ(made.exit_code, 0) << made.out;
    ASSERT_EQ(sent.size(), 1u);
    const std::string diff = ReadFile(kob.Out(sent[0]));
    EXPECT_TRUE(reference::ApplyModelDiff(day1, diff) == ReadFile(kob.Kept()))
        << "the diff does not make the kept copy, or not NSize bytes";
  }
}

bool ProcessGone(pid_t pid) {
  if (kill(pid, 0) != 0) return errno == ESRCH;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';  // a zombie
}

std::vector<std::string> ZipSenderConfig(const std::string& packer) {
  return testing::Config({"LOGNAME=log/kob.log", "INPATH=in", "LISTPATH=lists", "MYOWN=own/FILES.BBS",
                          "ADRESSE=123456", "DIFFPATH=out", "FILESBBS", "PACKER=ZIP",
                          "OS2PACKERZIP=" + packer});
}

// The packer sleeps; a signal reaches kob meanwhile. kob stops the
// packer's processes, removes its temporary files, releases the lock,
// logs and shows a line, and ends with 1; the next run does the job.
// Safeguards: the packer's own process group and the handler's SIGTERM to
// it; the stop raised at the next check, or the fatal error that follows
// naming the signal; the unpublished job undone on the way out.
TEST(MakeDisturbedTest, ASignalDuringPackingStopsTheRunCleanly) {
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal_number));
    SenderAndReceiver kob("ZIP");
    kob.sender().WriteConfig(ZipSenderConfig("sleep 30 & echo $$ $! > packer.pid; wait; zip -j -q %A %F"));
    kob.SetList(1, testing::ListText(200, "alt"));
    KobProcess make(LaunchOf(kob.sender(), {"MAKE"}));
    ASSERT_TRUE(testing::WaitForFile(kob.sender().Path("packer.pid")));
    std::this_thread::sleep_for(milliseconds(50));  // the pids are written
    pid_t shell = 0;
    pid_t sleeper = 0;
    std::istringstream(ReadFile(kob.sender().Path("packer.pid"))) >> shell >> sleeper;
    ASSERT_GT(sleeper, 0);
    const pid_t kob_pid = make.pid();
    const std::string screen_before = make.Screen();
    const std::string log_before = ReadFile(kob.sender().Path("log/kob.log"));
    kill(kob_pid, signal_number);
    const int code = make.Wait(milliseconds(10000));
    EXPECT_EQ(code, 1) << make.Screen();
    bool gone = false;
    for (int i = 0; i < 200 && !gone; ++i) {
      gone = ProcessGone(shell) && ProcessGone(sleeper);
      if (!gone) std::this_thread::sleep_for(milliseconds(10));
    }
    EXPECT_TRUE(gone) << "the packer lives on after kob";
    EXPECT_GT(make.Screen().size(), screen_before.size()) << "no line on the screen:\n" << make.Screen();
    EXPECT_GT(ReadFile(kob.sender().Path("log/kob.log")).size(), log_before.size()) << "no line in the log";
    EXPECT_EQ(testing::DiffFiles(kob.sender().Path("out")), std::vector<std::string>{})
        << "the unpacked diff is left";
    EXPECT_EQ(testing::TemporaryFiles(kob.sender().ProgramDir()), std::vector<std::string>{});
    EXPECT_FALSE(Exists(kob.Kept()));
    EXPECT_FALSE(Exists(kob.KobDatPath()));
    if (!ProcessGone(sleeper)) kill(sleeper, SIGKILL);
    if (!ProcessGone(shell)) kill(shell, SIGKILL);
    // The lock is free, and the next run does the job.
    kob.sender().WriteConfig(ZipSenderConfig("zip -j -q %A %F"));
    const RunResult rerun = kob.Make();
    EXPECT_EQ(rerun.exit_code, 0) << rerun.out;
    EXPECT_EQ(testing::DiffFiles(kob.sender().Path("out")), std::vector<std::string>{"QX123456.Z60"});
  }
}

// A FIFO where a file is expected would stop the run until someone writes
// into it: it is refused at once, with a line that says so. Safeguard: the
// non-blocking open and its fstat check in File::OpenExisting, and the
// messages of the callers ((1), (12), "ist keine normale Datei !").
TEST(MakeDisturbedTest, AFifoInPlaceOfKobCfgOrAListIsRefusedNotWaitedOn) {
  const struct {
    const char* what;
    bool make;
    std::string fifo;  // relative to the sender's or receiver's scratch root
  } cases[] = {
      {"KOB.CFG of the update", false, "prog/KOB.CFG"}, {"KOB.CFG of MAKE", true, "prog/KOB.CFG"},
      {"the own list of MAKE", true, "own/FILES.BBS"},  {"the kept copy of MAKE", true, "prog/FILES.KOB"},
      {"KOB.DAT of MAKE", true, "prog/KOB.DAT"},        {"the receiver's list", false, "lists/FILES.BBS"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SenderAndReceiver kob;
    kob.SetList(1, "A\r\n");
    WriteFile(kob.In("QX123456.060"), testing::Diff("FILES.BBS", 0, 1, "A\r\n"));
    const testing::KobSetup& side = c.make ? kob.sender() : kob.receiver();
    testing::EraseIfExists(side.Path(c.fifo));
    ASSERT_EQ(mkfifo(side.Path(c.fifo).c_str(), 0600), 0);
    KobProcess run(LaunchOf(side, c.make ? std::vector<std::string>{"MAKE"} : std::vector<std::string>{}));
    const KobProcess::Result result = run.Finish(milliseconds(3000));
    EXPECT_NE(result.exit_code, -1) << "the run waited at the FIFO\n" << result.screen;
    if (c.make || c.fifo == "prog/KOB.CFG") {
      EXPECT_EQ(result.exit_code, 1) << result.screen;
    }
    EXPECT_NE(result.screen.find("!"), std::string::npos) << "no line refuses it\n" << result.screen;
    EXPECT_EQ(fs::status(side.Path(c.fifo)).type(), fs::file_type::fifo);
  }
}

// MAKE fails after its diff is written: the new version of KOB.DAT cannot
// be made (in the job directory, where a run writes its temporary files),
// the kept copy's or KOB.DAT's rename fails, or, before anything is
// published, the journal cannot be written or the diff not be renamed to
// its name. The rerun finishes the job: the diff in DIFFPATH, its FILES.BBS
// line and AFTERMAKE, once. (A directory at KOB.DAT.new, once a case here,
// no longer fails a run: the program writes no file there now.)
// Safeguards: the journal in KOB.JOB and its resume before anything else;
// FILES.BBS's size before the line in the journal; AFTERMAKE's journal
// entry removed only after it ran; a publication that fails undone.
TEST(MakeDisturbedTest, ARerunAfterAFailureLateInMakeFinishesTheJob) {
  const struct {
    const char* what;
    const char* kind;  // of the failing call, with the shim
    const char* path;  // the text its path contains
  } cases[] = {
      {"KOB.DAT's new version cannot be created", "open", "KOB.JOB/KOB.DAT"},
      {"the kept copy's rename fails", "rename", "FILES.KOB"},
      {"KOB.DAT's rename fails", "rename", "KOB.DAT"},
      {"the journal cannot be written", "open", "JOURNAL"},
      {"the diff's rename to its name fails", "rename", "out/QX123456.061"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SenderAndReceiver kob;
    const std::string old_list = testing::ListText(100, "alt");
    ASSERT_EQ(kob.Publish(1, old_list), "");
    const std::string bbs_before = ReadFile(kob.Out("FILES.BBS"));
    const std::string after_make_before = kob.AfterMakeLog();
    const std::string new_list = testing::EditedList(old_list, 9, "neu", 4);
    kob.SetList(2, new_list);
    const RunResult failed = kob.Make(testing::FaultShimEnv({.kind = c.kind, .path = c.path}));
    EXPECT_NE(failed.exit_code, 0) << failed.out;
    const RunResult rerun = kob.Make();
    EXPECT_EQ(rerun.exit_code, 0) << rerun.out;
    EXPECT_EQ(testing::DiffFiles(kob.sender().Path("out")), std::vector<std::string>{"QX123456.061"});
    EXPECT_EQ(reference::ApplyModelDiff(old_list, ReadFile(kob.Out("QX123456.061"))), new_list);
    EXPECT_EQ(ReadFile(kob.Out("FILES.BBS")), bbs_before + kLine) << "the line is missing or there twice";
    EXPECT_EQ(Count(kob.AfterMakeLog().substr(after_make_before.size()), "QX123456.061"), 1u)
        << "AFTERMAKE ran " << Count(kob.AfterMakeLog().substr(after_make_before.size()), "QX123456.061")
        << " times";
    EXPECT_EQ(ReadFile(kob.KobDatPath()), KobDat(2));
    EXPECT_TRUE(ReadFile(kob.Kept()) == new_list);
    kob.Carry();
    EXPECT_EQ(kob.Update().exit_code, 0);
    EXPECT_TRUE(ReadFile(kob.Received()) == new_list);
    EXPECT_EQ(testing::FileTime(kob.Received()), Time(2));
  }
}

// A journal a rerun cannot trust stops it before anything is made or
// announced: one whose PRODUCED names KOB.CFG (edited after a run killed
// right before its publication) is never put in FILES.BBS or handed to
// AFTERMAKE, and one that is a directory is refused before a new diff is
// made (it once ended in run-time error #5 with the diff made). Both keep
// the staged diff and the state for the operator. Safeguards: the journal's
// kind looked at first, every field checked against this sender's job.
TEST(MakeDisturbedTest, AJournalThatCannotBeTrustedStopsTheRerunBeforeAnythingIsMade) {
  for (const bool directory : {false, true}) {
    SCOPED_TRACE(directory ? "the journal a directory" : "PRODUCED=../KOB.CFG");
    SenderAndReceiver kob;
    ASSERT_EQ(kob.Publish(1, testing::ListText(100, "alt")), "");
    kob.SetList(2, testing::ListText(100, "neu"));
    const std::string journal = kob.sender().ProgramDir() + "/KOB.JOB/JOURNAL";
    if (directory) {
      fs::create_directories(journal);
    } else {
      const RunResult killed =
          kob.Make(testing::FaultShimEnv({.kind = "rename", .path = "out/QX123456.061", .kill = true}));
      ASSERT_EQ(killed.exit_code, 128 + SIGKILL) << killed.out << killed.err;
      std::string text = ReadFile(journal);
      text.replace(text.find("PRODUCED=") + 9, 12, "../KOB.CFG");
      WriteFile(journal, text);
    }
    const std::string config = ReadFile(kob.sender().ProgramDir() + "/KOB.CFG");
    const std::string bbs = ReadFile(kob.Out("FILES.BBS"));
    const std::string after_make = kob.AfterMakeLog();
    const std::vector<std::string> out = testing::ListDirectory(kob.sender().Path("out"));
    const RunResult rerun = kob.Make();
    EXPECT_EQ(rerun.exit_code, 1) << rerun.out;
    EXPECT_EQ(rerun.err, "Fehler: " + journal +
                             (directory ? " ist keine normale Datei !\n"
                                        : " ist beschädigt !\nUngültig: PRODUCED=../KOB.CFG\n"));
    EXPECT_EQ(testing::ListDirectory(kob.sender().Path("out")), out) << "a diff was made or one erased";
    EXPECT_EQ(ReadFile(kob.Out("FILES.BBS")), bbs);
    EXPECT_EQ(kob.AfterMakeLog(), after_make);
    EXPECT_EQ(ReadFile(kob.sender().ProgramDir() + "/KOB.CFG"), config);
    EXPECT_EQ(ReadFile(kob.KobDatPath()), KobDat(1));
  }
}

// A list or the kept copy that cannot be read while they are compared
// stops the run with (11), its I/O result in the log: no diff is posted,
// the kept copy and KOB.DAT stay as they were, and the next run posts the
// day's diff. The reads of the comparison are the last reads of a MAKE, so
// the failed read is sought from the last one back.
TEST(MakeDisturbedTest, AReadErrorWhileComparingStopsWith11) {
  const std::string old_list = testing::ListText(3000, "alt");
  const std::string new_list = testing::EditedList(old_list, 9, "neu", 4);
  const auto sender_at_day_2 = [&](SenderAndReceiver* kob) {
    ASSERT_EQ(kob->Publish(1, old_list), "");
    kob->SetList(2, new_list);
  };
  const auto make_failing = [](const SenderAndReceiver& kob, long n, const std::string& count_file) {
    return kob.Make(testing::FaultShimEnv({.kind = "read", .n = n, .count_file = count_file}));
  };
  SenderAndReceiver counted({}, {"DEBUG"});
  sender_at_day_2(&counted);
  const std::string count_file = counted.sender().Path("reads");
  ASSERT_EQ(make_failing(counted, 0, count_file).exit_code, 0);
  const long reads = std::stol(ReadFile(count_file));

  SenderAndReceiver kob({}, {"DEBUG"});
  sender_at_day_2(&kob);
  const std::string bbs_before = ReadFile(kob.Out("FILES.BBS"));
  std::optional<RunResult> stopped;
  for (long n = reads; n >= 1 && !stopped; --n) {
    const RunResult run = make_failing(kob, n, count_file);
    ASSERT_NE(run.exit_code, 0) << "read " << n << " of " << reads << " failed unnoticed:\n" << run.out;
    if (run.err.find("Fehler: (11) Lesefehler !") != std::string::npos) stopped = run;
  }
  ASSERT_TRUE(stopped) << "no failed read of " << reads << " stopped the run with (11)";
  EXPECT_EQ(stopped->exit_code, 1);
  EXPECT_NE(ReadFile(kob.sender().Path("log/kob.log")).find("IOResult: 100"), std::string::npos);
  EXPECT_EQ(testing::DiffFiles(kob.sender().Path("out")), std::vector<std::string>{});
  EXPECT_EQ(ReadFile(kob.Kept()), old_list);
  EXPECT_EQ(testing::FileTime(kob.Kept()), Time(1));
  EXPECT_EQ(ReadFile(kob.KobDatPath()), KobDat(1));
  EXPECT_EQ(ReadFile(kob.Out("FILES.BBS")), bbs_before);
  ASSERT_EQ(kob.Make().exit_code, 0);
  EXPECT_EQ(reference::ApplyModelDiff(old_list, ReadFile(kob.Out("QX123456.061"))), new_list);
}
}  // namespace
}  // namespace kob
