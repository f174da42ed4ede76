#include "make/journal.h"

#include <gtest/gtest.h>

#include <string>

#include "frame/day_number.h"
#include "platform/date_time.h"

namespace kob::make {
namespace {

const JobOwner kOwner{"123456", "FILES.BBS"};

// 2 March 2025, the 61st day of the year.
MakeJob SampleJob() {
  MakeJob job;
  job.diff_path = "/srv/bbs out";
  job.diff_path_inode = 131073;
  job.staging_name = "~KOB-QX123456";
  job.produced_name = "QX123456.061";
  job.produced_inode = 18446744073709551615ULL;
  job.kept_name = "FILES.KOB";
  job.list_time = platform::PackDateTime({2025, 3, 2, 10, 0, 0});
  job.list_day = frame::DayNumber(2025, 3, 2);
  job.files_bbs_size = 0;
  job.files_bbs_line = "QX123456.061 Pendrak f\x81r    FILES.BBS   Tag: 061 (ungepackt)";
  return job;
}

// `text` with the line of `key` replaced by `line` (removed when empty).
std::string WithLine(std::string text, const std::string& key, const std::string& line) {
  const std::size_t at = text.find("\n" + key + "=") + 1;
  const std::size_t end = text.find('\n', at) + 1;
  text.replace(at, end - at, line.empty() ? "" : line + "\n");
  return text;
}

TEST(JournalTest, ATextRoundTripsAndEveryCutOfItIsRefused) {
  for (const JobStep step : {JobStep::kPublish, JobStep::kPublished, JobStep::kDone}) {
    for (const bool packed : {false, true}) {
      MakeJob job = SampleJob();
      if (packed) {
        job.produced_name = "QX123456.Z61";
        job.signature_name = "QS123456.Z61";
        job.signature_inode = 7;
        job.complete = true;
        job.files_bbs_size = -1;
        job.files_bbs_line = "";
      }
      const std::string text = JournalText(job, step);
      JobStep read_step = JobStep::kPublish;
      EXPECT_EQ(ParseJournal(text, kOwner, &read_step), job);
      EXPECT_EQ(read_step, step);
      EXPECT_EQ(ProducedArchiver(job), packed ? 4 : 0);
      // A journal is renamed into place whole; anything less is no journal.
      for (std::size_t cut = 0; cut < text.size(); ++cut) {
        SCOPED_TRACE(cut);
        EXPECT_EQ(ParseJournal(text.substr(0, cut), kOwner, &read_step), std::nullopt);
      }
    }
  }
}

// Safeguard: every field read and checked against this sender's job, so
// that no name from a journal leads a rerun outside it: PRODUCED goes to
// FILES.BBS and AFTERMAKE, STAGING and KEPT are paths the rerun renames and
// erases in.
TEST(JournalTest, AFieldThatIsNoneOfThisSendersJobIsRefusedByName) {
  const std::string text = JournalText(SampleJob(), JobStep::kPublish);
  const struct {
    const char* key;
    std::string line;  // in its place; empty: removed
    std::string fault;
  } cases[] = {
      {"PRODUCED", "PRODUCED=../KOB.CFG", "Ungültig: PRODUCED=../KOB.CFG"},
      {"PRODUCED", "PRODUCED=QX654321.061", "Ungültig: PRODUCED=QX654321.061"},  // another sender's
      {"PRODUCED", "PRODUCED=QX123456.062", "Ungültig: PRODUCED=QX123456.062"},  // another day's
      {"PRODUCED", "PRODUCED=QX123456.X61", "Ungültig: PRODUCED=QX123456.X61"},  // no archiver's
      {"STAGING", "STAGING=../../prog", "Ungültig: STAGING=../../prog"},
      {"STAGING", "STAGING=~KOB-QX123456-10", "Ungültig: STAGING=~KOB-QX123456-10"},
      {"KEPT", "KEPT=../KOB.CFG", "Ungültig: KEPT=../KOB.CFG"},
      {"DAY", "DAY=1", "Ungültig: DAY=1"},
      {"TIME", "TIME=4294967296", "Ungültig: TIME=4294967296"},
      {"TIME", "TIME=-1", "Ungültig: TIME=-1"},
      {"DIFFPATH", "DIFFPATH=", "Ungültig: DIFFPATH="},
      {"PRODUCEDINODE", "PRODUCEDINODE=x", "Ungültig: PRODUCEDINODE=x"},
      {"SIGNATURE", "SIGNATURE=../KOB.CFG", "Ungültig: SIGNATURE=../KOB.CFG"},
      {"SIGNATURE", "SIGNATURE=QX123456.061", "Ungültig: SIGNATURE=QX123456.061"},  // the diff itself
      {"SIGNATURE", "SIGNATURE=QS123456.062", "Ungültig: SIGNATURE=QS123456.062"},  // another file's
      {"SIGNATUREINODE", "SIGNATUREINODE=-1", "Ungültig: SIGNATUREINODE=-1"},
      {"COMPLETE", "COMPLETE=2", "Ungültig: COMPLETE=2"},
      {"FILESBBS", "FILESBBS=-2", "Ungültig: FILESBBS=-2"},
      {"LINE", "LINE=QX123456.061 Pendrak f\x81r       OTHER   Tag: 061 (ungepackt)",
       "Ungültig: LINE=QX123456.061 Pendrak f\x81r       OTHER   Tag: 061 (ungepackt)"},
      {"STEP", "STEP=GO", "Ungültig: STEP=GO"},
      {"DAY", "", "Fehlt: DAY"},
      {"STEP", "", "Fehlt: STEP"},
      {"LINE", "LINE=\nEXTRA=1", "Ungültig: EXTRA=1"},
      {"LINE", "LINE=\nLINE=", ""},  // a key twice
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    JobStep step = JobStep::kPublish;
    std::string fault = "not set";
    EXPECT_EQ(ParseJournal(WithLine(text, c.key, c.line), kOwner, &step, &fault), std::nullopt);
    EXPECT_EQ(fault, c.fault);
  }
  // The other names and values a job can have.
  for (const std::string& other : {WithLine(text, "STAGING", "STAGING=~KOB-QX123456-9"),
                                   WithLine(WithLine(text, "FILESBBS", "FILESBBS=-1"), "LINE", "LINE="),
                                   WithLine(text, "SIGNATURE", "SIGNATURE=QS123456.061")}) {
    JobStep step = JobStep::kDone;
    EXPECT_NE(ParseJournal(other, kOwner, &step), std::nullopt) << other;
  }
}

// A job interrupted before an upgrade must still be finished by the new
// program: the inode and signature fields came later, and their absence
// means unknown, and no signature.
TEST(JournalTest, AJournalOfAnEarlierVersionWithoutTheLaterFieldsIsStillRead) {
  MakeJob signed_job = SampleJob();
  signed_job.signature_name = "QS123456.061";
  signed_job.signature_inode = 42;
  std::string text = JournalText(signed_job, JobStep::kPublish);
  for (const char* key : {"DIFFPATHINODE", "PRODUCEDINODE", "SIGNATURE", "SIGNATUREINODE"})
    text = WithLine(text, key, "");
  JobStep step = JobStep::kDone;
  const std::optional<MakeJob> job = ParseJournal(text, kOwner, &step);
  ASSERT_NE(job, std::nullopt);
  EXPECT_EQ(step, JobStep::kPublish);
  EXPECT_EQ(job->diff_path_inode, 0U);
  EXPECT_EQ(job->produced_inode, 0U);
  EXPECT_EQ(job->signature_name, "");
  EXPECT_EQ(job->signature_inode, 0U);
}

}  // namespace
}  // namespace kob::make
