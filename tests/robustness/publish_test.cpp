// What others see of DIFFPATH while MAKE runs: a transfer program or a
// hatcher may take a diff the moment its name appears, so no diff (or
// archive) may ever be seen under its final name before it is whole, and
// with PACKER the unpacked diff never at all.
#include <gtest/gtest.h>

#include <atomic>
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

using testing::ReadFile;
using testing::SenderAndReceiver;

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

}  // namespace
}  // namespace kob
