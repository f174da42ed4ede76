// What others see of DIFFPATH while MAKE runs: a transfer program or a
// hatcher may take a diff the moment its name appears, so no diff (or
// archive) may ever be seen under its final name before it is whole, and
// with PACKER the unpacked diff never at all; and no day is committed
// without its diff reaching DIFFPATH, whatever becomes of the staging
// directory between a killed run and its rerun.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "e2e_util.h"
#include "list_reference.h"
#include "robustness_util.h"
#include "test_util.h"

namespace kob {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr, testing::ReadFile, testing::RunResult, testing::SenderAndReceiver;

// Safeguards: the diff written, packed and flushed in the staging
// directory ~KOB-QX123456 and renamed into DIFFPATH whole; the unpacked diff
// of a packed one kept in KOB.JOB.
TEST(PublishTest, NoDiffIsEverSeenInDiffPathBeforeItIsWhole) {
  for (const bool zip : {false, true}) {
    SCOPED_TRACE(zip ? "ZIP" : "unpacked");
    SenderAndReceiver kob(zip ? "ZIP" : "");
    const std::string old_list = testing::ListText(60000, "alt");  // about 1.6 MB
    ASSERT_EQ(kob.Publish(1, old_list), "");
    std::vector<std::string> faults;
    long samples = 0;
    for (int day = 2; day <= 6; ++day) {
      // The complete list on odd days (a big diff that takes a while to write).
      if (day % 2 == 1) testing::EraseIfExists(kob.Kept());
      const std::string base = day % 2 == 1 ? "" : ReadFile(kob.OwnList());
      const std::string list = testing::EditedList(old_list, 3 + day, "tag" + std::to_string(day), day);
      kob.SetList(day, list);
      std::atomic<bool> done{false};
      std::thread watcher([&] {
        const std::string out = kob.sender().Path("out");
        while (!done) {
          for (const std::string& name : testing::ListDirectory(out)) {
            if (name == "FILES.BBS") continue;
            ++samples;
            const std::string path = out + "/" + name;
            const bool packed = name.size() == 12 && name[9] == 'Z';
            if (name.size() != 12 || name.rfind("QX", 0) != 0) continue;  // staging: no diff's name
            if (zip && !packed) {
              faults.push_back("day " + std::to_string(day) + ": the unpacked diff " + name + " in DIFFPATH");
              continue;
            }
            const std::optional<std::string> diff = packed ? testing::UnzippedDiff(path) : ReadFile(path);
            if (!testing::Exists(path)) continue;  // carried away meanwhile
            if (!diff || reference::ApplyModelDiff(base, *diff) != list)
              faults.push_back("day " + std::to_string(day) + ": " + name + " seen with " +
                               std::to_string(diff ? diff->size() : 0) + " bytes, not whole");
          }
        }
      });
      const testing::RunResult make = kob.Make();
      done = true;
      watcher.join();
      ASSERT_EQ(make.exit_code, 0) << make.out;
      kob.Carry();
      ASSERT_EQ(kob.Update().exit_code, 0);
      ASSERT_TRUE(ReadFile(kob.Received()) == list);
    }
    std::string shown;
    for (std::size_t i = 0; i < faults.size() && i < 10; ++i) shown += "\n  " + faults[i];
    EXPECT_TRUE(faults.empty()) << faults.size() << " of " << samples << " samples:" << shown;
  }
}

// MAKE killed right before its staged diff is renamed into DIFFPATH (the
// journal is on the disk), and then the staging directory lost: an
// operator or a cleaner removed `~*`, or DIFFPATH is an empty mount point
// after a reboot. The rerun never commits the day without its diff: it
// makes the diff again from the job's copies, or, on the empty mount point,
// stops and says why, and finishes once DIFFPATH is back. Either way the
// receiver gets that day's list and the next day's diff fits it. Safeguards:
// the produced file known by its inode, DIFFPATH by its own, the diff made
// again in a staging directory the journal does not name, the journal
// rewritten only once it is whole.
TEST(PublishTest, ARerunThatFindsNoStagedDiffNeverCommitsWithoutIt) {
  for (const bool zip : {false, true}) {
    for (const bool unmounted : {false, true}) {
      SCOPED_TRACE(std::string(zip ? "ZIP" : "unpacked") +
                   (unmounted ? ", DIFFPATH an empty mount point" : ", ~* removed"));
      SenderAndReceiver kob(zip ? "ZIP" : "");
      const std::string day1 = testing::ListText(300, "alt");
      ASSERT_EQ(kob.Publish(1, day1), "");
      const std::string bbs = ReadFile(kob.Out("FILES.BBS"));
      const std::string after_make = kob.AfterMakeLog();
      const std::string day2 = testing::EditedList(day1, 7, "neu", 3);
      kob.SetList(2, day2);
      const std::string produced = zip ? "QX123456.Z61" : "QX123456.061";
      const RunResult killed =
          kob.Make(testing::FaultShimEnv({.kind = "rename", .path = "out/" + produced, .kill = true}));
      ASSERT_EQ(killed.exit_code, 128 + SIGKILL) << killed.out << killed.err;
      ASSERT_TRUE(testing::Exists(kob.Out("~KOB-QX123456/" + produced)));
      const std::string out = kob.sender().Path("out");
      if (unmounted) {
        fs::rename(out, out + ".mounted");
        testing::MakeDirectory(out);
      } else {
        fs::remove_all(kob.Out("~KOB-QX123456"));
      }
      const RunResult rerun = kob.Make();
      if (unmounted) {
        EXPECT_EQ(rerun.exit_code, 1) << rerun.out;
        EXPECT_THAT(rerun.err,
                    HasSubstr("Fehler: " + produced +
                              " fehlt in out/~KOB-QX123456 und in out !\n"
                              "out ist nicht mehr das Verzeichnis des Laufs (nicht eingehängt?)\n"));
        EXPECT_EQ(ReadFile(kob.KobDatPath()), testing::KobDat(1));
        EXPECT_TRUE(ReadFile(kob.Kept()) == day1);
        EXPECT_EQ(testing::ListDirectory(out), std::vector<std::string>{}) << "written to the mount point";
        EXPECT_EQ(kob.AfterMakeLog(), after_make);
        fs::remove(out);
        fs::rename(out + ".mounted", out);
        const RunResult mounted = kob.Make();
        EXPECT_EQ(mounted.exit_code, 0) << mounted.out << mounted.err;
      } else {
        EXPECT_EQ(rerun.exit_code, 0) << rerun.out << rerun.err;
        EXPECT_THAT(rerun.out, HasSubstr(produced + " fehlt in out/~KOB-QX123456: erstelle den Diff neu"));
      }
      ASSERT_EQ(testing::DiffFiles(out), std::vector<std::string>{produced});
      const std::optional<std::string> diff =
          zip ? testing::UnzippedDiff(kob.Out(produced)) : std::optional(ReadFile(kob.Out(produced)));
      ASSERT_TRUE(diff.has_value());
      EXPECT_TRUE(reference::ApplyModelDiff(day1, *diff) == day2) << "the diff does not rebuild the new list";
      EXPECT_EQ(ReadFile(kob.Out("FILES.BBS")), bbs + produced + " Pendrak f\x81r    FILES.BBS   Tag: 061 (" +
                                                    (zip ? "ZIP" : "ungepackt") + ")\r\n");
      EXPECT_EQ(kob.AfterMakeLog(), after_make + produced + "\n");
      EXPECT_EQ(ReadFile(kob.KobDatPath()), testing::KobDat(2));
      kob.Carry();
      ASSERT_EQ(kob.Update().exit_code, 0);
      EXPECT_TRUE(ReadFile(kob.Received()) == day2);
      EXPECT_EQ(kob.Publish(3, testing::EditedList(day2, 11, "tag3", 2)), "");
    }
  }
}

}  // namespace
}  // namespace kob
