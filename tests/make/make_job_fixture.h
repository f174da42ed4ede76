// What the tests of a MAKE job share: a program directory and DIFFPATH in a
// scratch directory, a job staged as a run leaves it right after its
// journal, and ResumeJob with what it showed.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "frame/coding.h"
#include "frame/config.h"
#include "frame/day_number.h"
#include "frame/errors.h"
#include "log/log.h"
#include "make/make_job.h"
#include "platform/date_time.h"
#include "test_util.h"

namespace kob::make {

inline const platform::PackedTime kTime = platform::PackDateTime({2025, 3, 2, 10, 0, 0});
inline const std::string kLine = "QX123456.061 Pendrak f\x81r    FILES.BBS   Tag: 061 (ungepackt)";

inline std::uint64_t InodeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

inline std::string KobDat(std::int32_t day) {
  std::uint8_t bytes[4];
  frame::PutFixed32(bytes, static_cast<std::uint32_t>(day));
  return {reinterpret_cast<char*>(bytes), 4};
}

class MakeJobFixture : public ::testing::Test {
 protected:
  MakeJobFixture() {
    testing::MakeDirectory(dir_.Path("prog"));
    testing::MakeDirectory(dir_.Path("out"));
    settings_.ProgramDir = dir_.Path("prog");
    settings_.DiffPath = dir_.Path("out");
    settings_.Adresse = "123456";
    settings_.MyOwn = "FILES.BBS";
    log::UseSettings(settings_);
  }

  // A job as a run leaves it right after its journal: the diff staged, the
  // new kept copy in the job directory, the old one in ProgramDir.
  MakeJob StageJob(const std::string& bbs_before) {
    MakeJob job;
    job.diff_path = settings_.DiffPath;
    job.staging_name = "~KOB-QX123456";
    job.produced_name = "QX123456.061";
    job.kept_name = "FILES.KOB";
    job.list_time = kTime;
    job.list_day = frame::DayNumber(2025, 3, 2);
    job.files_bbs_line = kLine;
    testing::MakeDirectory(JobDir(settings_));
    testing::MakeDirectory(Out("~KOB-QX123456"));
    testing::WriteFile(Out("~KOB-QX123456/QX123456.061"), "the diff");
    testing::WriteFile(JobDir(settings_) + "/FILES.KOB", "new list");
    testing::SetFileTime(JobDir(settings_) + "/FILES.KOB", platform::UnpackDateTime(kTime));
    testing::WriteFile(dir_.Path("prog/FILES.KOB"), "old list");
    testing::WriteFile(Out("FILES.BBS"), bbs_before);
    job.files_bbs_size = static_cast<std::int64_t>(bbs_before.size());
    job.diff_path_inode = InodeOf(settings_.DiffPath);
    job.produced_inode = InodeOf(Out("~KOB-QX123456/QX123456.061"));
    WriteJournal(settings_, job);
    return job;
  }

  // ResumeJob with what it showed on both screens in *shown.
  bool Resume(testing::Shown* shown = nullptr) {
    bool resumed = false;
    const testing::Shown both = testing::ShownOnBoth([&] { resumed = ResumeJob(settings_, key_, remake_); });
    if (shown != nullptr) *shown = both;
    return resumed;
  }

  // What ResumeJob wrote to standard error when it stopped the run through
  // FatalError; a failure of the test when it did not.
  std::string StopMessage() {
    bool stopped = false;
    const testing::Shown shown = testing::ShownOnBoth([&] {
      try {
        ResumeJob(settings_, key_, remake_);
      } catch (const frame::OrderlyStop&) {
        stopped = true;
      }
    });
    EXPECT_TRUE(stopped) << shown.out;
    return shown.err;
  }

  // Makes the produced file again as MAKE does: whole, in a staging
  // directory.
  void Remake(MakeJob* job, UnpublishedJob* staged) {
    ++remakes_;
    std::string name;
    ASSERT_EQ(PrepareStagingDir(settings_, "QX123456", &name), platform::kOk);
    staged->StagedIn(Out(name));
    testing::WriteFile(Out(name + "/" + job->produced_name), "the diff again");
    job->staging_name = name;
    job->produced_inode = InodeOf(Out(name + "/" + job->produced_name));
  }

  std::string Out(const std::string& name) const { return dir_.Path("out/" + name); }
  std::string Journal() const { return JobDir(settings_) + "/" + kJournalName; }
  std::string Bbs() const { return testing::ReadFile(Out("FILES.BBS")); }

  testing::ScopedTempDir dir_;
  frame::Settings settings_;
  int remakes_ = 0;
  const sign::SecretKey* key_ = nullptr;  // SIGNKEY's
  RemakeProduced remake_ = [this](MakeJob* job, UnpublishedJob* staged) { Remake(job, staged); };
};

}  // namespace kob::make
