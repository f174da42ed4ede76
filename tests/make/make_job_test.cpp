#include "make/make_job.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "frame/coding.h"
#include "frame/config.h"
#include "frame/day_number.h"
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
  job.list_day = frame::DayNumber(2025, 3, 2);
  job.complete = false;
  job.files_bbs_size = 0;
  job.files_bbs_line = "QX123456.061 Pendrak f\x81r    FILES.BBS   Tag: 061 (ungepackt)";
  return job;
}

class MakeJobTest : public ::testing::Test {
 protected:
  MakeJobTest() {
    MakeDirectory(dir_.Path("prog"));
    MakeDirectory(dir_.Path("out"));
    settings_.ProgramDir = dir_.Path("prog");
    settings_.DiffPath = dir_.Path("out");
    settings_.Adresse = "123456";
    settings_.MyOwn = "FILES.BBS";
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

// A journal that cannot be read, is no regular file or names files that
// are not this job's stops the run before anything is done: the staged
// diff stays, nothing is announced or committed. Safeguards: the journal's
// kind looked at before it is read, every field checked (journal.h).
TEST_F(MakeJobTest, AJournalThatCannotBeTrustedStopsTheRunAndIsLeftAlone) {
  const std::string journal = JobDir(settings_) + "/" + kJournalName;
  const struct {
    const char* what;
    std::function<void()> spoil;
    std::string message;
  } cases[] = {
      {"cut", [&] { WriteFile(journal, "KOB MAKE JOURNAL 1\nSTEP=PUB"); }, journal + " ist beschädigt !\n"},
      {"a directory",
       [&] {
         kob::testing::EraseIfExists(journal);
         MakeDirectory(journal);
       },
       journal + " ist keine normale Datei !\n"},
      {"a symlink",
       [&] {
         ASSERT_EQ(rename(journal.c_str(), dir_.Path("journal").c_str()), 0);
         ASSERT_EQ(symlink(dir_.Path("journal").c_str(), journal.c_str()), 0);
       },
       journal + " ist keine normale Datei !\n"},
      {"naming KOB.CFG as its diff",
       [&] {
         std::string text = ReadFile(journal);
         text.replace(text.find("PRODUCED=") + 9, 12, "../KOB.CFG");
         WriteFile(journal, text);
       },
       journal + " ist beschädigt !\nUngültig: PRODUCED=../KOB.CFG\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StageJob("OLD\r\n");
    WriteFile(dir_.Path("prog/KOB.CFG"), "the settings");
    c.spoil();
    bool stopped = false;
    const kob::testing::Shown shown = kob::testing::ShownOnBoth([&] {
      try {
        ResumeJob(settings_);
      } catch (const frame::OrderlyStop&) {
        stopped = true;
      }
    });
    EXPECT_TRUE(stopped);
    EXPECT_EQ(shown.err, "Fehler: " + c.message);
    EXPECT_EQ(ReadFile(dir_.Path("out/~KOB-QX123456/QX123456.061")), "the diff") << "the staging directory went";
    EXPECT_EQ(ListDirectory(dir_.Path("out")), (std::vector<std::string>{"FILES.BBS", "~KOB-QX123456"}));
    EXPECT_EQ(Bbs(), "OLD\r\n");
    EXPECT_EQ(ReadFile(dir_.Path("prog/KOB.CFG")), "the settings");
    EXPECT_FALSE(Exists(dir_.Path("prog/KOB.DAT")));
    std::filesystem::remove_all(JobDir(settings_));
    std::filesystem::remove(dir_.Path("journal"));
  }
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
