/*
 * Checks how the name of a kept copy is derived from a list's name, and which file names the
 * settings yield. The matcher ignores order but demands the exact set, so an extra name fails as
 * well.
 */
#include "frame/program_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "frame/config.h"

namespace kob::frame {
namespace {

using testing::UnorderedElementsAre;

TEST(ProgramFilesTest, KeptCopyTakesTheListNameUpToItsFirstDot) {
  EXPECT_EQ(KeptName("FILES.BBS"), "FILES.KOB");
  EXPECT_EQ(KeptName("FILES.BBS.OLD"), "FILES.KOB");
  // Without a dot nothing of the list's name remains.
  EXPECT_EQ(KeptName("FILES"), "KOB");
}

TEST(ProgramFilesTest, NamesEveryFileOfTheProgramDirectory) {
  Settings settings;
  settings.ProgramName = "kob";
  EXPECT_THAT(ProgramFileNames(settings),
              UnorderedElementsAre("KOB.CFG", "KOB.DAT", "KOB.DAT.new", "KOB.MSG", "KOB.LCK", "KOB.CPL",
                                   "KOB.SER", "KOB.SER.new", "KOB.ATT", "KOB.ATT.new", "KOB.JOB", "kob"));
  // A list of one's own adds its kept copy and that copy's .new form, making fourteen names out of
  // twelve.
  settings.MyOwn = "FILES.BBS";
  EXPECT_THAT(ProgramFileNames(settings),
              UnorderedElementsAre("KOB.CFG", "KOB.DAT", "KOB.DAT.new", "KOB.MSG", "KOB.LCK", "KOB.CPL",
                                   "KOB.SER", "KOB.SER.new", "KOB.ATT", "KOB.ATT.new", "KOB.JOB", "kob",
                                   "FILES.KOB", "FILES.KOB.new"));
}

}  // namespace
}  // namespace kob::frame
