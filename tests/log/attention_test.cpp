#include "log/attention.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "frame/config.h"
#include "log/log.h"
#include "log/message_file.h"
#include "test_util.h"

namespace kob::log {
namespace {

using testing::Count, testing::HasSubstr, testing::Not, testing::ReadFile, testing::Shown, testing::WriteFile;

class AttentionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_.ProgramDir = dir_.path();
    settings_.LogName = dir_.Path("kob.log");
    UseSettings(settings_);
    OpenMainLog();
  }
  void TearDown() override {
    CloseAllQuietly();
    static const frame::Settings kNoSettings;
    UseSettings(kNoSettings);
  }

  // One run of `run` that sees the problems `problems` (key = text) and the
  // leftovers `leftovers`: what it showed, and whether it ended with a
  // lasting problem.
  struct Run {
    Shown shown;
    bool lasting = false;
  };
  Run RunSeeing(RunKind run, const std::vector<std::string>& problems,
                const std::vector<std::string>& leftovers = {}) {
    Run result;
    result.shown = testing::ShownOnBoth([&] {
      StartAttention(run);
      for (const std::string& problem : problems) NeedsAttention(problem, problem);
      for (const std::string& leftover : leftovers) Leftover(leftover, leftover);
      result.lasting = FinishAttention();
    });
    return result;
  }

  // Makes every entry of KOB.ATT look last said on an earlier day.
  void SaidYesterday() const {
    const std::string text = ReadFile(File());
    std::string out;
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      std::string line = text.substr(start, end - start);
      start = end + 1;
      if (!line.starts_with(";")) {
        // The fourth field is the day it was last said.
        std::size_t tab = 0;
        for (int i = 0; i < 3; ++i) tab = line.find('\t', tab) + 1;
        line.replace(tab, 10, "01.01.2000");
      }
      out += line + "\n";
    }
    WriteFile(File(), out);
  }

  std::string File() const { return dir_.Path("KOB.ATT"); }
  std::string Messages() const { return ReadFile(dir_.Path("KOB.MSG")); }

  testing::ScopedTempDir dir_;
  frame::Settings settings_;
};

TEST_F(AttentionTest, AProblemIsSaidOnceADayAndLastsUntilARunNoLongerSeesIt) {
  const std::string problem = "QX123456.005: Fehler im Diff ! Endedatensatz fehlt, Diff abgeschnitten";
  Run run = RunSeeing(RunKind::kUpdate, {problem});
  EXPECT_EQ(run.shown.err, problem + "\n");
  EXPECT_EQ(run.shown.out, "");
  EXPECT_TRUE(run.lasting);
  CloseMessageFile();
  EXPECT_EQ(Count(Messages(), problem), 1u) << "also without WRITEMSG";

  // A later run of the same day: logged and shown, not said.
  run = RunSeeing(RunKind::kUpdate, {problem});
  EXPECT_EQ(run.shown.err, "");
  EXPECT_EQ(run.shown.out, problem + "\n");
  EXPECT_TRUE(run.lasting);
  CloseMessageFile();
  EXPECT_EQ(Count(Messages(), problem), 1u);
  EXPECT_EQ(Count(ReadFile(settings_.LogName), "? "), 2u);

  // The next day it is said again.
  SaidYesterday();
  run = RunSeeing(RunKind::kUpdate, {problem});
  EXPECT_EQ(run.shown.err, problem + "\n");

  // A run that no longer sees it forgets it: when it comes back, it is new.
  run = RunSeeing(RunKind::kUpdate, {});
  EXPECT_FALSE(run.lasting);
  EXPECT_THAT(ReadFile(File()), Not(HasSubstr("Problem\t")));
  run = RunSeeing(RunKind::kUpdate, {problem});
  EXPECT_EQ(run.shown.err, problem + "\n");
}

// The MAKE run does not look at INPATH, nor the update at AFTERMAKE: each
// keeps the other's problems and ends with 10 only for its own.
TEST_F(AttentionTest, EachKindOfRunSeesOnlyItsOwnProblems) {
  const std::string after_make = "AFTERMAKE endete mit Status 1: htick hatch out/QX123456.Z61";
  const std::string refused = "QX999999.001 ist kein Diff ! Header-ID falsch !";
  EXPECT_TRUE(RunSeeing(RunKind::kMake, {after_make}).lasting);
  EXPECT_TRUE(RunSeeing(RunKind::kUpdate, {refused}).lasting);
  EXPECT_FALSE(RunSeeing(RunKind::kUpdate, {}).lasting);
  const Run make = RunSeeing(RunKind::kMake, {after_make});
  EXPECT_EQ(make.shown.err, "") << "said today already";
  EXPECT_FALSE(RunSeeing(RunKind::kMake, {}).lasting);
  int damaged = 0;
  EXPECT_TRUE(LastingProblems(dir_.path(), &damaged).empty());
}

TEST_F(AttentionTest, ALeftoverIsNamedOnceAndNeedsNobody) {
  const std::string leftover = "QX123456.004: Diff schon bearbeitet !";
  Run run = RunSeeing(RunKind::kUpdate, {}, {leftover});
  EXPECT_EQ(run.shown.out, leftover + "\n");
  EXPECT_EQ(run.shown.err, "");
  EXPECT_FALSE(run.lasting);
  EXPECT_FALSE(testing::Exists(dir_.Path("KOB.MSG"))) << "without WRITEMSG";
  run = RunSeeing(RunKind::kUpdate, {}, {leftover});
  EXPECT_EQ(run.shown.out, "");
  EXPECT_EQ(Count(ReadFile(settings_.LogName), leftover), 1u);
  run = RunSeeing(RunKind::kUpdate, {});  // erased meanwhile
  run = RunSeeing(RunKind::kUpdate, {}, {leftover});
  EXPECT_EQ(run.shown.out, leftover + "\n") << "a file that comes back is named again";
}

TEST_F(AttentionTest, ADamagedFileIsSaidAndStartedAfresh) {
  WriteFile(File(), "; KOB\nProblem\tUpdate\tgestern\n");
  const std::string problem = "QX123456.005: Andere Diffs fehlen !";
  const Run run = RunSeeing(RunKind::kUpdate, {problem});
  EXPECT_EQ(run.shown.err,
            File() + " Zeile 2 ist beschädigt: alle Probleme werden neu gemeldet !\n" + problem + "\n");
  int damaged = 0;
  const std::vector<AttentionEntry> problems = LastingProblems(dir_.path(), &damaged);
  EXPECT_EQ(damaged, 0);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].text, problem);
}

// No file without a problem; a file that would not change is not written.
TEST_F(AttentionTest, TheFileIsWrittenOnlyWhenItChanges) {
  RunSeeing(RunKind::kUpdate, {});
  EXPECT_FALSE(testing::Exists(File()));
  RunSeeing(RunKind::kUpdate, {"a problem"});
  const auto written = std::filesystem::file_time_type{};
  std::filesystem::last_write_time(File(), written);
  RunSeeing(RunKind::kUpdate, {"a problem"});
  EXPECT_EQ(std::filesystem::last_write_time(File()), written);
  RunSeeing(RunKind::kUpdate, {});
  EXPECT_NE(std::filesystem::last_write_time(File()), written);
}

// Without StartAttention (--check, --status) every problem is said.
TEST_F(AttentionTest, WithoutBookkeepingEveryProblemIsSaid) {
  for (int i = 0; i < 2; ++i) {
    const Shown shown = testing::ShownOnBoth([] { NeedsAttention("key", "a problem"); });
    EXPECT_EQ(shown.err, "a problem\n");
  }
  EXPECT_FALSE(FinishAttention());
  EXPECT_FALSE(testing::Exists(File()));
}

TEST(FileVersionKeyTest, NamesTheFileItsTimeAndItsSize) {
  const testing::ScopedTempDir dir;
  const std::string path = dir.Path("QX123456.005");
  WriteFile(path, "12345");
  testing::SetFileTime(path, {2025, 3, 1, 10, 20, 30});
  EXPECT_EQ(FileVersionKey(path), "QX123456.005 vom 01.03.2025 10:20:30, 5 Bytes");
  EXPECT_EQ(FileProblemKey(path, "wartet"), "QX123456.005 vom 01.03.2025 10:20:30, 5 Bytes wartet");
  EXPECT_EQ(FileVersionKey(dir.Path("QX123456.006")), "QX123456.006");
}

}  // namespace
}  // namespace kob::log
