#include "make/make_job.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "frame/coding.h"
#include "frame/config.h"
#include "frame/errors.h"
#include "log/log.h"
#include "platform/date_time.h"
#include "test_util.h"

namespace kob::make {
namespace {

using kob::testing::Exists;
using kob::testing::ListDirectory;
using kob::testing::MakeDirectory;
using kob::testing::ReadFile;
using kob::testing::ScopedTempDir;
using kob::testing::ShownBy;
using kob::testing::WriteFile;

const platform::PackedTime kTime = platform::PackDateTime({2025, 3, 2, 10, 0, 0});

MakeJob SampleJob(const std::string& diff_path) {
  MakeJob job;
  job.diff_path = diff_path;
  job.staging_name = "~KOB-QX123456";
  job.produced_name = "QX123456.061";
  job.kept_name = "FILES.KOB";
  job.list_time = kTime;
  job.list_day = 27454;
  job.complete = false;
  job.files_bbs_size = 0;
  job.files_bbs_line = "QX123456.061 Pendrak f\x81r    FILES.BBS   Tag: 061 (ungepackt)";
  return job;
}

TEST(JournalTest, ATextRoundTripsAndEveryCutOfItIsRefused) {
  MakeJob job = SampleJob("/srv/bbs out");
  job.complete = true;
  job.files_bbs_size = -1;
  for (const JobStep step : {JobStep::kPublish, JobStep::kDone}) {
    const std::string text = JournalText(job, step);
    JobStep read_step = JobStep::kPublish;
    EXPECT_EQ(ParseJournal(text, &read_step), job);
    EXPECT_EQ(read_step, step);
    // A journal is renamed into place whole; anything less is no journal.
    for (std::size_t cut = 0; cut < text.size(); ++cut) {
      SCOPED_TRACE(cut);
      EXPECT_EQ(ParseJournal(text.substr(0, cut), &read_step), std::nullopt);
    }
  }
  JobStep step = JobStep::kPublish;
  EXPECT_EQ(ParseJournal("KOB MAKE JOURNAL 2\n", &step), std::nullopt);
  std::string bad_time = JournalText(job, JobStep::kPublish);
  bad_time.replace(bad_time.find("TIME=") + 5, 1, "x");
  EXPECT_EQ(ParseJournal(bad_time, &step), std::nullopt);
}

class MakeJobTest : public ::testing::Test {
 protected:
  MakeJobTest() {
    MakeDirectory(dir_.Path("prog"));
    MakeDirectory(dir_.Path("out"));
    settings_.ProgramDir = dir_.Path("prog");
    settings_.DiffPath = dir_.Path("out");
    settings_.Adresse = "123456";
    log::UseSettings(settings_);
  }

  // A job as a run leaves it right after its journal: the diff staged, the
  // new kept copy in the job directory.
  MakeJob StageJob(const std::string& bbs_before) {
    MakeJob job = SampleJob(settings_.DiffPath);
    MakeDirectory(JobDir(settings_));
    MakeDirectory(dir_.Path("out/~KOB-QX123456"));
    WriteFile(dir_.Path("out/~KOB-QX123456/QX123456.061"), "the diff");
    WriteFile(JobDir(settings_) + "/FILES.KOB", "new list");
    testing::SetFileTime(JobDir(settings_) + "/FILES.KOB", platform::UnpackDateTime(kTime));
    WriteFile(dir_.Path("out/FILES.BBS"), bbs_before);
    job.files_bbs_size = static_cast<std::int64_t>(bbs_before.size());
    WriteJournal(settings_, job);
    return job;
  }

  std::string Bbs() const { return ReadFile(dir_.Path("out/FILES.BBS")); }

  ScopedTempDir dir_;
  frame::Settings settings_;
};

// Safeguards: ResumeJob before anything else; each step done only once.
TEST_F(MakeJobTest, AResumeFinishesEveryStepAndASecondFindsNothingToDo) {
  const MakeJob job = StageJob("OLD LINE\r\n");
  bool resumed = false;
  const std::string shown = ShownBy([&] { resumed = ResumeJob(settings_); });
  EXPECT_TRUE(resumed);
  EXPECT_NE(shown.find("Beende unterbrochenen MAKE-Lauf: QX123456.061"), std::string::npos) << shown;
  EXPECT_EQ(ListDirectory(dir_.Path("out")), (std::vector<std::string>{"FILES.BBS", "QX123456.061"}));
  EXPECT_EQ(ReadFile(dir_.Path("out/QX123456.061")), "the diff");
  EXPECT_EQ(Bbs(), "OLD LINE\r\n" + job.files_bbs_line + "\r\n");
  EXPECT_EQ(ReadFile(dir_.Path("prog/FILES.KOB")), "new list");
  EXPECT_EQ(testing::FileTime(dir_.Path("prog/FILES.KOB")), kTime);
  std::uint8_t day[4];
  frame::PutFixed32(day, static_cast<std::uint32_t>(job.list_day));
  EXPECT_EQ(ReadFile(dir_.Path("prog/KOB.DAT")), std::string(reinterpret_cast<char*>(day), 4));
  EXPECT_FALSE(Exists(dir_.Path("prog/KOB.CPL"))) << "only kept with COMPLETEEVERY";
  EXPECT_FALSE(Exists(JobDir(settings_)));
  ShownBy([&] { resumed = ResumeJob(settings_); });
  EXPECT_FALSE(resumed);
  EXPECT_EQ(Bbs(), "OLD LINE\r\n" + job.files_bbs_line + "\r\n");
}

// Renamed before the run stopped: the staged diff is gone, the diff is in
// place (or was taken away by a hatch); the kept copy too.
TEST_F(MakeJobTest, StepsDoneBeforeAreSeenDone) {
  const MakeJob job = StageJob("");
  ASSERT_EQ(rename(dir_.Path("out/~KOB-QX123456/QX123456.061").c_str(), dir_.Path("somewhere").c_str()), 0);
  ASSERT_EQ(rename((JobDir(settings_) + "/FILES.KOB").c_str(), dir_.Path("prog/FILES.KOB").c_str()), 0);
  ShownBy([&] { ResumeJob(settings_); });
  EXPECT_EQ(ListDirectory(dir_.Path("out")), std::vector<std::string>{"FILES.BBS"});
  EXPECT_EQ(ReadFile(dir_.Path("prog/FILES.KOB")), "new list");
  EXPECT_EQ(Bbs(), job.files_bbs_line + "\r\n");
  EXPECT_TRUE(Exists(dir_.Path("prog/KOB.DAT")));
}

// Without its new version (someone removed it) the kept copy cannot be
// what was sent: it goes, so that the next MAKE posts the complete list.
TEST_F(MakeJobTest, AKeptCopyWhoseNewVersionIsLostGoes) {
  StageJob("");
  WriteFile(dir_.Path("prog/FILES.KOB"), "old list");
  kob::testing::EraseIfExists(JobDir(settings_) + "/FILES.KOB");
  const std::string shown = ShownBy([&] { ResumeJob(settings_); });
  EXPECT_FALSE(Exists(dir_.Path("prog/FILES.KOB")));
  EXPECT_NE(shown.find("die nächste Liste wird komplett gepostet"), std::string::npos) << shown;
}

// A run stopped before its journal published nothing: its files go.
TEST_F(MakeJobTest, WithoutAJournalTheLeftoversGo) {
  MakeDirectory(JobDir(settings_));
  WriteFile(JobDir(settings_) + "/FILES.KOB", "half a copy");
  for (const char* staging : {"out/~KOB-QX123456", "out/~KOB-QX123456-3"}) {
    MakeDirectory(dir_.Path(staging));
    WriteFile(dir_.Path(staging) + "/QX123456.061", "half a diff");
  }
  MakeDirectory(dir_.Path("out/~KOB-QX999999"));  // another sender's
  bool resumed = true;
  ShownBy([&] { resumed = ResumeJob(settings_); });
  EXPECT_FALSE(resumed);
  EXPECT_FALSE(Exists(JobDir(settings_)));
  EXPECT_EQ(ListDirectory(dir_.Path("out")), std::vector<std::string>{"~KOB-QX999999"});
}

TEST_F(MakeJobTest, ADamagedJournalStopsTheRun) {
  MakeDirectory(JobDir(settings_));
  WriteFile(JobDir(settings_) + "/" + kJournalName, "KOB MAKE JOURNAL 1\nSTEP=PUB");
  ShownBy([&] { EXPECT_THROW(ResumeJob(settings_), frame::OrderlyStop); });
  EXPECT_TRUE(Exists(JobDir(settings_) + "/" + kJournalName)) << "left for the operator to see";
}

TEST_F(MakeJobTest, AStagingDirectoryTakesAnotherNameWhenItsOwnIsHeld) {
  std::string name;
  ASSERT_EQ(symlink(dir_.path().c_str(), dir_.Path("out/~KOB-QX123456").c_str()), 0);
  WriteFile(dir_.Path("out/~KOB-QX123456-1"), "a file");
  MakeDirectory(dir_.Path("out/~KOB-QX123456-2"));
  WriteFile(dir_.Path("out/~KOB-QX123456-2/zi123456"), "an archiver's leftover");
  ASSERT_EQ(PrepareStagingDir(settings_, "QX123456", &name), platform::kOk);
  EXPECT_EQ(name, "~KOB-QX123456-2");
  EXPECT_EQ(ListDirectory(dir_.Path("out/~KOB-QX123456-2")), std::vector<std::string>{});
  EXPECT_EQ(ReadFile(dir_.Path("out/~KOB-QX123456-1")), "a file");
}

// A job that is not published leaves nothing; a journal that cannot be
// removed keeps the rest, which the next run then publishes.
TEST_F(MakeJobTest, AnUnpublishedJobIsUndoneOnTheWayOut) {
  StageJob("");
  {
    UnpublishedJob job(settings_);
    job.StagedIn(dir_.Path("out/~KOB-QX123456"));
  }
  EXPECT_FALSE(Exists(JobDir(settings_)));
  EXPECT_EQ(ListDirectory(dir_.Path("out")), std::vector<std::string>{"FILES.BBS"});

  StageJob("");
  {
    UnpublishedJob job(settings_);
    job.StagedIn(dir_.Path("out/~KOB-QX123456"));
    job.Published();
  }
  EXPECT_TRUE(Exists(JobDir(settings_) + "/" + kJournalName));
  EXPECT_TRUE(Exists(dir_.Path("out/~KOB-QX123456/QX123456.061")));
}

}  // namespace
}  // namespace kob::make
