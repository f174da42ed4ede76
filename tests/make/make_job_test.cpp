#include "make/make_job.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "frame/config.h"
#include "frame/errors.h"
#include "log/log.h"
#include "make_job_fixture.h"
#include "platform/date_time.h"
#include "test_util.h"

namespace kob::make {
namespace {

using testing::Exists, testing::HasSubstr, testing::ListDirectory, testing::MakeDirectory, testing::ReadFile,
    testing::WriteFile;

using MakeJobTest = MakeJobFixture;

// Safeguards: ResumeJob before anything else; each step done only once.
TEST_F(MakeJobTest, AResumeFinishesEveryStepAndASecondFindsNothingToDo) {
  const MakeJob job = StageJob("OLD LINE\r\n");
  testing::Shown shown;
  EXPECT_TRUE(Resume(&shown));
  EXPECT_THAT(shown.out, HasSubstr("Beende unterbrochenen MAKE-Lauf: QX123456.061"));
  EXPECT_EQ(remakes_, 0);
  EXPECT_EQ(ListDirectory(dir_.Path("out")), (std::vector<std::string>{"FILES.BBS", "QX123456.061"}));
  EXPECT_EQ(ReadFile(Out("QX123456.061")), "the diff");
  EXPECT_EQ(Bbs(), "OLD LINE\r\n" + kLine + "\r\n");
  EXPECT_EQ(ReadFile(dir_.Path("prog/FILES.KOB")), "new list");
  EXPECT_EQ(testing::FileTime(dir_.Path("prog/FILES.KOB")), kTime);
  EXPECT_EQ(ReadFile(dir_.Path("prog/KOB.DAT")), KobDat(job.list_day));
  EXPECT_FALSE(Exists(dir_.Path("prog/KOB.CPL"))) << "only kept with COMPLETEEVERY";
  EXPECT_FALSE(Exists(JobDir(settings_)));
  EXPECT_FALSE(Resume());
  EXPECT_EQ(Bbs(), "OLD LINE\r\n" + kLine + "\r\n");
}

// Renamed before the run stopped (the journal still at PUBLISH), or taken
// away by a hatch after the journal said PUBLISHED: the diff is not made
// again, and the line is not added twice.
TEST_F(MakeJobTest, StepsDoneBeforeAreSeenDone) {
  for (const bool taken_away : {false, true}) {
    SCOPED_TRACE(taken_away ? "taken away after PUBLISHED" : "renamed at PUBLISH");
    const MakeJob job = StageJob("");
    ASSERT_EQ(rename(Out("~KOB-QX123456/QX123456.061").c_str(), Out("QX123456.061").c_str()), 0);
    if (taken_away) {
      ASSERT_EQ(rename(Out("QX123456.061").c_str(), dir_.Path("somewhere").c_str()), 0);
      WriteFile(Out("FILES.BBS"), kLine + "\r\n");
      WriteJournal(settings_, job, JobStep::kPublished);
      ASSERT_EQ(rename((JobDir(settings_) + "/FILES.KOB").c_str(), dir_.Path("prog/FILES.KOB").c_str()), 0);
    }
    EXPECT_TRUE(Resume());
    EXPECT_EQ(remakes_, 0);
    EXPECT_EQ(ReadFile(dir_.Path("prog/FILES.KOB")), "new list");
    EXPECT_EQ(Bbs(), kLine + "\r\n");
    EXPECT_TRUE(Exists(dir_.Path("prog/KOB.DAT")));
    EXPECT_FALSE(Exists(JobDir(settings_)));
    testing::EraseIfExists(dir_.Path("prog/KOB.DAT"));
  }
}

// The publication never passes for done without its file: another file at
// the staged name (a wrong inode) is not published, and the run stops.
TEST_F(MakeJobTest, APublicationWithoutTheProducedFileFails) {
  MakeJob job = StageJob("");
  job.produced_inode += 1;
  EXPECT_EQ(PublishProduced(job), platform::kFileNotFound);
  EXPECT_EQ(ReadFile(Out("~KOB-QX123456/QX123456.061")), "the diff");
  EXPECT_FALSE(Exists(Out("QX123456.061")));
}

// A staging directory removed by a cleaner, or an older file with the
// produced file's name in DIFFPATH (packed names repeat every hundred
// days): the diff is made again before anything is committed. Safeguard:
// the produced file known by its inode, and RemakeProduced.
TEST_F(MakeJobTest, AStagedFileThatIsGoneIsMadeAgainBeforeAnythingIsCommitted) {
  for (const bool older_file : {false, true}) {
    SCOPED_TRACE(older_file ? "an older file of its name in DIFFPATH" : "staging directory removed");
    StageJob("OLD\r\n");
    // There while the staged file was: a file of its own, never its inode.
    if (older_file) WriteFile(Out("QX123456.061"), "the diff of a hundred days ago");
    ASSERT_EQ(std::filesystem::remove_all(Out("~KOB-QX123456")), 2u);
    remakes_ = 0;
    testing::Shown shown;
    EXPECT_TRUE(Resume(&shown));
    EXPECT_EQ(remakes_, 1);
    EXPECT_THAT(shown.out,
                HasSubstr("QX123456.061 fehlt in " + Out("~KOB-QX123456") + ": erstelle den Diff neu"));
    EXPECT_EQ(ListDirectory(dir_.Path("out")), (std::vector<std::string>{"FILES.BBS", "QX123456.061"}));
    EXPECT_EQ(ReadFile(Out("QX123456.061")), "the diff again");
    EXPECT_EQ(Bbs(), "OLD\r\n" + kLine + "\r\n");
    EXPECT_EQ(ReadFile(dir_.Path("prog/FILES.KOB")), "new list");
    EXPECT_FALSE(Exists(JobDir(settings_)));
    std::filesystem::remove(Out("QX123456.061"));
  }
}

// Without what the diff is made from, or with DIFFPATH a mount point that
// is not back (an empty directory with another inode), nothing is
// committed: the run stops, says what is missing, and the job stays for a
// rerun, which publishes the staged file once it is back.
TEST_F(MakeJobTest, WhenTheStagedFileCannotBeMadeAgainNothingIsCommitted) {
  const struct {
    const char* what;
    std::function<void()> lose;     // after the staging directory went
    std::function<void()> restore;  // before the rerun; none: not tried
    std::string reason;
  } cases[] = {
      {"the new kept copy removed", [&] { testing::EraseIfExists(JobDir(settings_) + "/FILES.KOB"); },
       nullptr,
       "Der Diff kann nicht neu erstellt werden: " + JobDir(settings_) +
           "/FILES.KOB fehlt oder ist verändert"},
      {"DIFFPATH a mount point that is not back",
       [&] {
         ASSERT_EQ(rename(dir_.Path("out").c_str(), dir_.Path("mounted").c_str()), 0);
         MakeDirectory(dir_.Path("out"));
       },
       [&] {
         std::filesystem::remove(dir_.Path("out"));
         ASSERT_EQ(rename(dir_.Path("mounted").c_str(), dir_.Path("out").c_str()), 0);
       },
       dir_.Path("out") + " ist nicht mehr das Verzeichnis des Laufs (nicht eingehängt?)"},
      {"DIFFPATH missing",
       [&] { ASSERT_EQ(rename(dir_.Path("out").c_str(), dir_.Path("mounted").c_str()), 0); },
       [&] { ASSERT_EQ(rename(dir_.Path("mounted").c_str(), dir_.Path("out").c_str()), 0); },
       "Verzeichnis " + dir_.Path("out") + " fehlt (nicht eingehängt?)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StageJob("OLD\r\n");
    const std::string journal = ReadFile(Journal());
    // The staged file aside, the staging directory gone.
    ASSERT_EQ(rename(Out("~KOB-QX123456/QX123456.061").c_str(), dir_.Path("staged").c_str()), 0);
    std::filesystem::remove(Out("~KOB-QX123456"));
    c.lose();
    EXPECT_EQ(StopMessage(), "Fehler: QX123456.061 fehlt in " + Out("~KOB-QX123456") + " und in " +
                                 dir_.Path("out") + " !\n" + c.reason + "\n");
    EXPECT_EQ(remakes_, 0);
    EXPECT_EQ(ReadFile(Journal()), journal) << "the job stays";
    EXPECT_EQ(ReadFile(dir_.Path("prog/FILES.KOB")), "old list");
    EXPECT_FALSE(Exists(dir_.Path("prog/KOB.DAT")));
    if (c.restore) {
      c.restore();
      MakeDirectory(Out("~KOB-QX123456"));
      ASSERT_EQ(rename(dir_.Path("staged").c_str(), Out("~KOB-QX123456/QX123456.061").c_str()), 0);
      EXPECT_TRUE(Resume());
      EXPECT_EQ(ReadFile(Out("QX123456.061")), "the diff");
      EXPECT_EQ(Bbs(), "OLD\r\n" + kLine + "\r\n");
      EXPECT_EQ(ReadFile(dir_.Path("prog/FILES.KOB")), "new list");
    }
    std::filesystem::remove_all(dir_.Path("out"));
    std::filesystem::remove_all(JobDir(settings_));
    std::filesystem::remove(dir_.Path("prog/KOB.DAT"));
    MakeDirectory(dir_.Path("out"));
  }
}

// A remake that fails takes its staging directory with it and leaves the
// journal as it was, naming the staging directory that is gone.
TEST_F(MakeJobTest, ARemakeThatFailsLeavesTheJobAsItWas) {
  StageJob("");
  const std::string journal = ReadFile(Journal());
  std::filesystem::remove_all(Out("~KOB-QX123456"));
  remake_ = [this](MakeJob* job, UnpublishedJob* staged) {
    Remake(job, staged);
    throw frame::OrderlyStop{1};  // the archiver failed, say
  };
  EXPECT_THROW(Resume(), frame::OrderlyStop);
  EXPECT_EQ(ListDirectory(dir_.Path("out")), std::vector<std::string>{"FILES.BBS"});
  EXPECT_EQ(ReadFile(Journal()), journal);
  EXPECT_EQ(ReadFile(dir_.Path("prog/FILES.KOB")), "old list");
}

// Without its new version (someone removed it) the kept copy cannot be
// what was sent: it goes, so that the next MAKE posts the complete list.
TEST_F(MakeJobTest, AKeptCopyWhoseNewVersionIsLostGoes) {
  StageJob("");
  kob::testing::EraseIfExists(JobDir(settings_) + "/FILES.KOB");
  testing::Shown shown;
  Resume(&shown);
  EXPECT_FALSE(Exists(dir_.Path("prog/FILES.KOB")));
  EXPECT_THAT(shown.out, HasSubstr("die nächste Liste wird komplett gepostet"));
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
  EXPECT_FALSE(Resume());
  EXPECT_FALSE(Exists(JobDir(settings_)));
  EXPECT_EQ(ListDirectory(dir_.Path("out")), std::vector<std::string>{"~KOB-QX999999"});
}

// A journal that cannot be read, is no regular file or names files that
// are not this job's stops the run before anything is done: the staged
// diff stays, nothing is announced or committed. Safeguards: the journal's
// kind looked at before it is read, every field checked (journal.h).
TEST_F(MakeJobTest, AJournalThatCannotBeTrustedStopsTheRunAndIsLeftAlone) {
  const struct {
    const char* what;
    std::function<void()> spoil;
    std::string message;
  } cases[] = {
      {"cut", [&] { WriteFile(Journal(), "KOB MAKE JOURNAL 1\nSTEP=PUB"); },
       Journal() + " ist beschädigt !\n"},
      {"a directory",
       [&] {
         testing::EraseIfExists(Journal());
         MakeDirectory(Journal());
       },
       Journal() + " ist keine normale Datei !\n"},
      {"a symlink",
       [&] {
         ASSERT_EQ(rename(Journal().c_str(), dir_.Path("journal").c_str()), 0);
         ASSERT_EQ(symlink(dir_.Path("journal").c_str(), Journal().c_str()), 0);
       },
       Journal() + " ist keine normale Datei !\n"},
      {"naming KOB.CFG as its diff",
       [&] {
         std::string text = ReadFile(Journal());
         text.replace(text.find("PRODUCED=") + 9, 12, "../KOB.CFG");
         WriteFile(Journal(), text);
       },
       Journal() + " ist beschädigt !\nUngültig: PRODUCED=../KOB.CFG\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StageJob("OLD\r\n");
    WriteFile(dir_.Path("prog/KOB.CFG"), "the settings");
    c.spoil();
    EXPECT_EQ(StopMessage(), "Fehler: " + c.message);
    EXPECT_EQ(ReadFile(Out("~KOB-QX123456/QX123456.061")), "the diff") << "the staging directory was erased";
    EXPECT_EQ(ListDirectory(dir_.Path("out")), (std::vector<std::string>{"FILES.BBS", "~KOB-QX123456"}));
    EXPECT_EQ(Bbs(), "OLD\r\n");
    EXPECT_EQ(ReadFile(dir_.Path("prog/KOB.CFG")), "the settings");
    EXPECT_FALSE(Exists(dir_.Path("prog/KOB.DAT")));
    std::filesystem::remove_all(JobDir(settings_));
    std::filesystem::remove(dir_.Path("journal"));
  }
}

// KOB.CFG names another DIFFPATH now: the job is finished where it began,
// and a line says where its diff went.
TEST_F(MakeJobTest, AJobFinishedInTheOldDiffPathSaysWhereItsDiffWent) {
  StageJob("");
  MakeDirectory(dir_.Path("new-out"));
  settings_.DiffPath = dir_.Path("new-out");
  testing::Shown shown;
  EXPECT_TRUE(Resume(&shown));
  EXPECT_EQ(ReadFile(Out("QX123456.061")), "the diff");
  EXPECT_THAT(shown.out,
              HasSubstr("QX123456.061 steht im DIFFPATH des unterbrochenen Laufs: " + Out("QX123456.061") +
                        " (DIFFPATH ist jetzt " + dir_.Path("new-out") + ")"));
}

TEST_F(MakeJobTest, AStagingDirectoryTakesAnotherNameWhenItsOwnIsHeld) {
  std::string name;
  ASSERT_EQ(symlink(dir_.path().c_str(), Out("~KOB-QX123456").c_str()), 0);
  WriteFile(Out("~KOB-QX123456-1"), "a file");
  MakeDirectory(Out("~KOB-QX123456-2"));
  WriteFile(Out("~KOB-QX123456-2/zi123456"), "an archiver's leftover");
  ASSERT_EQ(PrepareStagingDir(settings_, "QX123456", &name), platform::kOk);
  EXPECT_EQ(name, "~KOB-QX123456-2");
  EXPECT_EQ(ListDirectory(Out("~KOB-QX123456-2")), std::vector<std::string>{});
  EXPECT_EQ(ReadFile(Out("~KOB-QX123456-1")), "a file");
}

// A job that is not published leaves nothing; a journal that cannot be
// removed keeps the rest, which the next run then publishes; a job being
// made again loses only its new staging directory.
TEST_F(MakeJobTest, AnUnpublishedJobIsUndoneOnTheWayOut) {
  StageJob("");
  {
    UnpublishedJob job(settings_);
    job.StagedIn(Out("~KOB-QX123456"));
  }
  EXPECT_FALSE(Exists(JobDir(settings_)));
  EXPECT_EQ(ListDirectory(dir_.Path("out")), std::vector<std::string>{"FILES.BBS"});

  StageJob("");
  {
    UnpublishedJob job(settings_);
    job.StagedIn(Out("~KOB-QX123456"));
    job.Published();
  }
  EXPECT_TRUE(Exists(Journal()));
  EXPECT_TRUE(Exists(Out("~KOB-QX123456/QX123456.061")));

  {
    UnpublishedJob job(settings_, UndoOnFailure::kStaging);
    job.StagedIn(Out("~KOB-QX123456"));
  }
  EXPECT_TRUE(Exists(Journal()));
  EXPECT_TRUE(Exists(JobDir(settings_) + "/FILES.KOB"));
  EXPECT_FALSE(Exists(Out("~KOB-QX123456")));
}

}  // namespace
}  // namespace kob::make
