// A diff still arriving: a transfer program writes it into INPATH in 4 KB
// steps while the update runs again and again. No run may apply what is
// there so far; once the file is whole, the next run applies it, and the
// list is never seen short. The same for a diff or an archive written to
// between the moment the run first reads it and the moment it would use it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "e2e_util.h"
#include "kob_process.h"
#include "robustness_util.h"
#include "test_util.h"

namespace kob {
namespace {

using std::chrono::milliseconds, testing::Day, testing::HasSubstr, testing::KobProcess, testing::LaunchOf,
    testing::ReadFile, testing::SenderAndReceiver, testing::Time, testing::WriteFile;

constexpr std::size_t kStep = 4096;

void Append(const std::string& path, const std::string& bytes) { WriteFile(path, ReadFile(path) + bytes); }

// A list of day 1 and day 2 whose change diff has its records exactly at
// the 4 KB steps of the transfer: every step ends behind a whole change
// block, so each part that has arrived looks like a diff that ends there.
// Each block replaces three old lines by new lines of kStep bytes with
// their record (the first also with the 41-byte header).
void AlignedLists(int blocks, std::string* old_list, std::string* new_list) {
  std::vector<std::string> old_lines;
  std::vector<std::string> new_lines;
  for (int b = 0; b < blocks; ++b) {
    for (int k = 0; k < 5; ++k) {
      const std::string same = "FILE" + std::to_string(b) + "_" + std::to_string(k) + ".ZIP  bleibt";
      old_lines.push_back(same);
      new_lines.push_back(same);
    }
    for (int k = 0; k < 3; ++k)
      old_lines.push_back("OLD" + std::to_string(b) + "_" + std::to_string(k) + ".ZIP  alt");
    const std::size_t target = kStep - 12 - (b == 0 ? 41 : 0);
    for (std::size_t filled = 0, k = 0; filled < target; ++k) {
      const std::size_t left = target - filled;
      // Lines of at most 200 bytes; the last ones share what is left.
      const std::size_t size = left >= 400 ? 200 : (left > 250 ? left / 2 : left);
      std::string line = "NEW" + std::to_string(b) + "_" + std::to_string(k) + ".ZIP  ";
      line.resize(size - 2, 'n');
      new_lines.push_back(line);
      filled += size;
    }
  }
  old_lines.push_back("LAST.ZIP  bleibt");
  new_lines.push_back("LAST.ZIP  bleibt");
  *old_list = testing::CrLfLines(old_lines);
  *new_list = testing::CrLfLines(new_lines);
}

struct Lists {
  Lists() { AlignedLists(40, &old_list, &new_list); }
  std::string old_list;
  std::string new_list;
};
const Lists kLists;
const std::string& kOld = kLists.old_list;
const std::string& kNew = kLists.new_list;

struct Arrival {
  const char* what;
  bool complete;
};

void PrintTo(const Arrival& a, std::ostream* os) { *os << a.what; }

class ArrivingDiffTest : public ::testing::TestWithParam<Arrival> {};

TEST_P(ArrivingDiffTest, ADiffStillBeingWrittenIsLeftForTheRunAfterItIsWhole) {
  SenderAndReceiver kob;
  ASSERT_EQ(kob.Publish(1, kOld), "");
  if (GetParam().complete) std::filesystem::remove(kob.Kept());
  kob.SetList(2, kNew);
  ASSERT_EQ(kob.Make().exit_code, 0);
  const std::string diff = ReadFile(kob.Out("QX123456.061"));
  ASSERT_EQ(diff.substr(23, 4) == std::string(4, '\0'), GetParam().complete);
  if (!GetParam().complete) {
    ASSERT_EQ(diff.size() % kStep, 12u) << "the records are not where the steps end";
  }
  testing::EraseIfExists(kob.Out("QX123456.061"));

  // The transfer waits for a run to end before each step (for at most a
  // second), so that every part of the file is seen by a run, however slow
  // a run is (a sanitized build); the next run starts at once and meets the
  // writes in between.
  std::atomic<bool> written{false};
  std::atomic<int> runs{0};
  std::thread transfer([&] {
    const int fd = open(kob.In("QX123456.061").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    for (std::size_t at = 0; at < diff.size(); at += kStep) {
      const std::size_t n = std::min(kStep, diff.size() - at);
      if (write(fd, diff.data() + at, n) != static_cast<ssize_t>(n)) break;
      std::this_thread::sleep_for(milliseconds(1));
      const int seen = runs;
      for (int waited = 0; runs == seen && waited < 1000; ++waited)
        std::this_thread::sleep_for(milliseconds(1));
    }
    close(fd);
    written = true;
  });
  std::vector<std::string> faults;
  while (!written) {
    KobProcess::Result run = KobProcess(LaunchOf(kob.receiver())).Finish();
    ++runs;
    const std::string list = ReadFile(kob.Received());
    // A part that is there whole while a run reads it is refused as cut
    // off: a problem that lasts until the rest arrives (10).
    if (run.exit_code != 0 && run.exit_code != 10)
      faults.push_back("run " + std::to_string(runs.load()) + " ended with " + std::to_string(run.exit_code));
    if (list != kOld && list != kNew)
      faults.push_back("run " + std::to_string(runs.load()) + " left a list of " +
                       std::to_string(list.size()) + " bytes");
  }
  transfer.join();
  const testing::RunResult last = kob.Update();
  EXPECT_EQ(last.exit_code, 0) << last.out;
  EXPECT_TRUE(ReadFile(kob.Received()) == kNew)
      << "after the file was whole the list has " << ReadFile(kob.Received()).size() << " bytes, not "
      << kNew.size() << "\n"
      << last.out;
  EXPECT_EQ(testing::FileTime(kob.Received()), Time(2));
  std::string shown;
  for (std::size_t i = 0; i < faults.size() && i < 10; ++i) shown += "\n  " + faults[i];
  EXPECT_TRUE(faults.empty()) << faults.size() << " of " << runs.load()
                              << " runs during the transfer went wrong:" << shown;
  EXPECT_GT(runs, 3) << "the transfer was over too soon to be hit";
  RecordProperty("runs", runs.load());
}

// A receiver whose archiver also plays a transfer program: the first time
// it runs, it does `meanwhile` as well (in its working directory).
class ChangingWhileReadTest : public ::testing::Test {
 protected:
  ChangingWhileReadTest() {
    testing::UseKobTimeZone();
    for (const char* dir : {"in", "lists", "log"}) testing::MakeDirectory(kob_.Path(dir));
  }

  // The unpack template for ZIP waits, once it has unpacked, in its private
  // directory until Run lets it go on, and then leaves only what it
  // unpacked.
  void Configure(const std::vector<std::string>& extra) const {
    std::vector<std::string> lines = {"LOGNAME=log/kob.log", "INPATH=in", "LISTPATH=lists"};
    lines.insert(lines.end(), extra.begin(), extra.end());
    std::vector<std::string> unpackers = testing::kUnpackers;
    unpackers[3] =
        "OS2UNPACKERZIP=unzip -o -qq %A && : > ready && while [ ! -e go ]; do sleep 0.005; done && rm -f "
        "ready go";
    kob_.WriteConfig(testing::Config(lines, unpackers));
  }

  // Runs kob; while its first archiver waits, `meanwhile` does what another
  // program does to INPATH at that moment (the archiver itself may write
  // only in its own directory).
  KobProcess::Result Run(const std::function<void()>& meanwhile) const {
    KobProcess run(LaunchOf(kob_));
    std::set<std::string> let_go;
    while (!run.Ended()) {
      for (const char* dir : {"in", "lists"}) {
        for (const auto& entry : std::filesystem::directory_iterator(kob_.Path(dir))) {
          const std::string path = entry.path();
          if (entry.path().filename().string().starts_with("~KOB-UNPACK-") &&
              testing::Exists(path + "/ready") && !let_go.contains(path)) {
            if (let_go.empty()) meanwhile();
            let_go.insert(path);
            WriteFile(path + "/go", "");
          }
        }
      }
      std::this_thread::sleep_for(milliseconds(1));
    }
    return run.Finish();
  }

  std::string List() const { return kob_.Path("lists/FILES.BBS"); }
  std::string In(const std::string& name) const { return kob_.Path("in/" + name); }

  testing::KobSetup kob_;
};

// The header was read and the list fits, and then, while the list is
// unpacked for it, the diff grows: what was read is not the whole file.
// Bytes behind its end record change nothing the diff says, so only its
// stamp tells.
TEST_F(ChangingWhileReadTest, ADiffThatChangesBeforeItIsAppliedIsLeftForTheNextRun) {
  const std::string old_list = testing::ListText(20, "alt");
  std::string new_list;
  const std::string diff = testing::FirstLineDiff("FILES.BBS", 1, 2, old_list, "NEU.ZIP  neu\r\n", &new_list);
  testing::ScopedTempDir scratch;
  WriteFile(scratch.Path("FILES.BBS"), old_list);
  testing::SetFileTime(scratch.Path("FILES.BBS"), Day(1));
  ASSERT_EQ(testing::RunTool({"zip", "-j", "-q", kob_.Path("lists/FILES.ZIP"), scratch.Path("FILES.BBS")}),
            0);
  WriteFile(In("QX123456.061"), diff);
  Configure({"PACKLISTS=ZIP", "OS2PACKERZIP=zip -q -j %A %F", "KEEPUNPACKED"});
  const KobProcess::Result first = Run([&] { Append(In("QX123456.061"), "more\n"); });
  EXPECT_EQ(first.exit_code, 0) << first.screen;
  EXPECT_TRUE(ReadFile(List()) == old_list) << first.screen;
  EXPECT_EQ(testing::FileTime(List()), Time(1));
  EXPECT_THAT(first.screen, HasSubstr("QX123456.061 ändert sich noch !"));
  ASSERT_TRUE(testing::Exists(In("QX123456.061"))) << "left for the next run";
  const KobProcess::Result second = Run([] {});
  EXPECT_EQ(second.exit_code, 0) << second.screen;
  EXPECT_TRUE(ReadFile(List()) == new_list) << second.screen;
  EXPECT_EQ(testing::FileTime(List()), Time(2));
}

// A diff whose header was read in one pass and that has changed when a later
// pass comes back to it: its header is read no longer. QX123456.062 waits
// for day 2; while the list is unpacked for it, QX123456.061 (day 1 to 2)
// arrives and .062 grows. A complete diff of another list makes a second
// pass, which applies .061 and finds .062 changed, whatever the order.
TEST_F(ChangingWhileReadTest, ADiffChangedSinceAnEarlierPassIsLeftForTheNextRun) {
  const std::string v1 = testing::ListText(20, "alt");
  std::string v2, v3;
  const std::string to2 = testing::FirstLineDiff("FILES.BBS", 1, 2, v1, "ZWEI.ZIP  neu\r\n", &v2);
  const std::string to3 = testing::FirstLineDiff("FILES.BBS", 2, 3, v2, "DREI.ZIP  neu\r\n", &v3);
  testing::ScopedTempDir scratch;
  WriteFile(scratch.Path("FILES.BBS"), v1);
  testing::SetFileTime(scratch.Path("FILES.BBS"), Day(1));
  ASSERT_EQ(testing::RunTool({"zip", "-j", "-q", kob_.Path("lists/FILES.ZIP"), scratch.Path("FILES.BBS")}),
            0);
  WriteFile(In("QX123456.062"), to3);
  WriteFile(In("QX999999.001"), testing::Diff("OTHER.BBS", 0, 1, "A.ZIP  eine Datei\r\n"));
  Configure({"PACKLISTS=ZIP", "OS2PACKERZIP=zip -q -j %A %F", "KEEPUNPACKED"});
  const KobProcess::Result first = Run([&] {
    WriteFile(In("QX123456.061"), to2);
    Append(In("QX123456.062"), "more\n");
  });
  EXPECT_EQ(first.exit_code, 0) << first.screen;
  EXPECT_TRUE(ReadFile(List()) == v2) << first.screen;
  EXPECT_THAT(first.screen, HasSubstr("QX123456.062 ändert sich noch !"));
  const KobProcess::Result second = Run([] {});
  EXPECT_EQ(second.exit_code, 0) << second.screen;
  EXPECT_TRUE(ReadFile(List()) == v3) << second.screen;
  EXPECT_EQ(testing::FileTime(List()), Time(3));
}

// An archive that changes while it is unpacked (a transfer program still
// writing it) may have given parts of its diffs: they are left alone, and
// the next run unpacks it again.
TEST_F(ChangingWhileReadTest, AnArchiveThatChangesWhileItIsUnpackedIsLeftForTheNextRun) {
  const std::string old_list = testing::ListText(20, "alt");
  const std::string new_list = testing::EditedList(old_list, 3, "neu", 2);
  WriteFile(List(), old_list);
  testing::SetFileTime(List(), Day(1));
  testing::ScopedTempDir scratch;
  WriteFile(scratch.Path("QX123456.061"), testing::ReplacingDiff("FILES.BBS", 1, 2, new_list));
  ASSERT_EQ(testing::RunTool({"zip", "-j", "-q", In("QX123456.Z61"), scratch.Path("QX123456.061")}), 0);
  Configure({});
  const KobProcess::Result first = Run([&] { testing::SetFileTime(In("QX123456.Z61"), Day(3650)); });
  EXPECT_EQ(first.exit_code, 0) << first.screen;
  EXPECT_TRUE(ReadFile(List()) == old_list) << first.screen;
  EXPECT_THAT(first.screen, HasSubstr("QX123456.Z61 ändert sich noch !"));
  EXPECT_EQ(testing::ListDirectory(kob_.Path("in")), std::vector<std::string>{"QX123456.Z61"})
      << "the diff it gave is erased, the archive kept";
  const KobProcess::Result second = Run([] {});
  EXPECT_EQ(second.exit_code, 0) << second.screen;
  EXPECT_TRUE(ReadFile(List()) == new_list) << second.screen;
  EXPECT_TRUE(testing::ListDirectory(kob_.Path("in")).empty()) << "applied: the diff and its archive go";
}

INSTANTIATE_TEST_SUITE_P(Diffs, ArrivingDiffTest,
                         ::testing::Values(Arrival{"Complete", true}, Arrival{"Change", false}),
                         [](const ::testing::TestParamInfo<Arrival>& param) {
                           return std::string(param.param.what);
                         });

}  // namespace
}  // namespace kob
