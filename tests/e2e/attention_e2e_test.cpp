// The problems that need a person, as cron runs kob: with its few variables
// only, standard output discarded (the README's crontab line), and anything
// on standard error mailed. Each problem is mailed once a day while it
// lasts, and every run ends with 10 meanwhile; what needs nobody is never
// mailed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e_util.h"
#include "kob_process.h"
#include "test_util.h"

namespace kob {
namespace {

namespace fs = std::filesystem;
using testing::Count, testing::Diff, testing::HasSubstr, testing::KobSetup, testing::MakeDirectory,
    testing::ReadFile, testing::StartsWith, testing::WithoutKeys, testing::WriteFile;

struct CronJob {
  int exit_code = -1;
  std::string mail;    // standard error
  std::string screen;  // standard output, which the crontab line discards
};

class AttentionE2eTest : public ::testing::Test {
 protected:
  AttentionE2eTest() {
    for (const char* dir : {"in", "lists", "log", "out"}) MakeDirectory(kob_.Path(dir));
  }

  // KOB.CFG of the instance, the scratch directory.
  void WriteConfig(const std::vector<std::string>& lines) const {
    WriteFile(kob_.Path("KOB.CFG"), testing::CrLfLines(lines));
  }

  // `kob -C <instance> <args>` as the crontab line runs it: through /bin/sh
  // with nothing but cron's variables (no TZ, no COMSPEC).
  CronJob RunAsCron(const std::string& args = "") const {
    const testing::ScopedTempDir capture;
    const std::string out = capture.Path("out");
    const std::string err = capture.Path("err");
    const std::string job = testing::KobBinary() + " -C " + kob_.root().path() + " " + args + " >" + out;
    const std::string cron = "env -i HOME=" + kob_.root().path() +
                             " LOGNAME=sysop PATH=/usr/bin:/bin SHELL=/bin/sh /bin/sh -c '" + job + "' 2>" +
                             err;
    const int status = std::system(cron.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(err), ReadFile(out)};
  }

  std::string In(const std::string& name) const { return kob_.Path("in/" + name); }
  std::string List(const std::string& name) const { return kob_.Path("lists/" + name); }

  // The file's last-write time `days` days before now.
  static void DaysBack(const std::string& path, int days) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(24 * days));
  }

  // Makes every problem of KOB.ATT look last said on an earlier day: the
  // first run of the next day.
  void NextDay() const {
    const std::string path = kob_.Path("KOB.ATT");
    const std::string text = ReadFile(path);
    std::string edited;
    for (std::size_t start = 0; start < text.size();) {
      const std::size_t end = text.find('\n', start);
      std::string line = text.substr(start, end - start);
      start = end + 1;
      if (!line.starts_with(";")) {
        std::size_t field = 0;
        for (int i = 0; i < 3; ++i) field = line.find('\t', field) + 1;  // the day last said
        line.replace(field, 10, "01.01.2000");
      }
      edited += line + "\n";
    }
    WriteFile(path, edited);
  }

  KobSetup kob_;
};

// A diff whose predecessor is lost waits; after WAITDAYS (3) days, by its
// file time, it needs a person, and so does a diff that is refused. One
// that is only a day late does not.
TEST_F(AttentionE2eTest, WaitingAndRefusedDiffsAreMailedOnceADay) {
  WriteConfig(testing::ReceiverConfigLines());
  WriteFile(In("QX111111.001"), Diff("FILES.BBS", 0, 1, "A\r\n"));
  WriteFile(In("QX222222.001"), Diff("OTHER.LST", 0, 1, "A\r\n"));
  CronJob job = RunAsCron();
  ASSERT_EQ(job.exit_code, 0) << job.mail << job.screen;
  ASSERT_EQ(job.mail, "");

  // .002 is lost.
  WriteFile(In("QX111111.003"), testing::ReplacingDiff("FILES.BBS", 2, 3, "A\r\nB\r\nC\r\n"));
  DaysBack(In("QX111111.003"), 5);
  WriteFile(In("QX222222.003"), testing::ReplacingDiff("OTHER.LST", 2, 3, "C\r\n"));  // a day late
  DaysBack(In("QX222222.003"), 1);
  WriteFile(In("QX999999.001"), std::string(20, 'x'));  // refused
  const std::string waiting = "QX111111.003: Andere Diffs fehlen ! Wartet seit dem ";
  const std::string refused =
      "QX999999.001 ist kein Diff ! Header-Size: Ist/Soll: 20/41\n"
      "QX999999.001 ist kein Diff ! Header-ID falsch !\n";
  const auto expect_mailed = [&](const CronJob& mailed) {
    EXPECT_EQ(mailed.exit_code, 10);
    EXPECT_EQ(Count(mailed.mail, waiting), 1u) << mailed.mail;
    EXPECT_EQ(Count(mailed.mail, "(WAITDAYS=3).\n"), 1u) << mailed.mail;
    EXPECT_EQ(Count(mailed.mail, refused), 1u) << mailed.mail;
    EXPECT_EQ(Count(mailed.mail, "\n"), 3u) << "nothing about the late diff: " << mailed.mail;
  };
  expect_mailed(RunAsCron());
  job = RunAsCron();  // a later run of the same day
  EXPECT_EQ(job.exit_code, 10);
  EXPECT_EQ(job.mail, "");
  EXPECT_EQ(Count(job.screen, waiting), 1u) << job.screen;
  EXPECT_EQ(Count(job.screen, "QX222222.003: Andere Diffs fehlen !\n"), 1u) << job.screen;
  NextDay();
  expect_mailed(RunAsCron());
  EXPECT_THAT(ReadFile(kob_.Path("KOB.MSG")), HasSubstr(waiting));

  // The lost diff arrives and the refused one is removed: what remains is
  // the late diff, which needs nobody.
  fs::remove(In("QX999999.001"));
  WriteFile(In("QX111111.002"), testing::ReplacingDiff("FILES.BBS", 1, 2, "A\r\nB\r\n"));
  job = RunAsCron();
  EXPECT_EQ(job.exit_code, 0) << job.mail;
  EXPECT_EQ(job.mail, "");
  EXPECT_EQ(ReadFile(List("FILES.BBS")), "A\r\nB\r\nC\r\n");
  EXPECT_EQ(Count(job.screen, "QX222222.003: Andere Diffs fehlen !\n"), 1u) << job.screen;
}

// A list touched, edited or copied without its time here no longer fits its
// series' diffs: mailed as soon as a run sees it, not only after WAITDAYS.
TEST_F(AttentionE2eTest, AListChangedHereIsMailed) {
  WriteConfig(testing::ReceiverConfigLines());
  WriteFile(In("QX111111.001"), Diff("FILES.BBS", 0, 1, "A\r\n"));
  ASSERT_EQ(RunAsCron().exit_code, 0);
  const fs::file_time_type applied = fs::last_write_time(List("FILES.BBS"));
  fs::last_write_time(List("FILES.BBS"), fs::file_time_type::clock::now());  // touched
  WriteFile(In("QX111111.002"), testing::ReplacingDiff("FILES.BBS", 1, 2, "A\r\nB\r\n"));

  CronJob job = RunAsCron();
  EXPECT_EQ(job.exit_code, 10);
  EXPECT_EQ(Count(job.mail, "lists/FILES.BBS ist hier geändert worden (jetzt "), 1u) << job.mail;
  EXPECT_EQ(Count(job.mail,
                  "; der letzte Diff gab ihr 01.03.2025 10:20:30, 3 Bytes) ! Neue Diffs passen "
                  "nicht mehr.\n"),
            1u)
      << job.mail;
  EXPECT_EQ(Count(job.mail, "\n"), 1u) << "the diff that no longer fits is no second mail";
  EXPECT_EQ(Count(job.screen, "QX111111.002: Diff überflüssig !\n"), 1u) << job.screen;
  job = RunAsCron();
  EXPECT_EQ(job.exit_code, 10);
  EXPECT_EQ(job.mail, "");
  EXPECT_TRUE(fs::exists(In("QX111111.002"))) << "no leftover: the list is wrong, not the diff";

  // --status shows it, and changes nothing.
  const std::map<std::string, std::string> before = testing::DirectoryTree(kob_.root().path());
  job = RunAsCron("--status");
  EXPECT_EQ(job.exit_code, 0);
  EXPECT_EQ(Count(job.screen, "  hier geändert: der letzte Diff gab ihr 01.03.2025 10:20:30, 3 Bytes\n"), 1u)
      << job.screen;
  EXPECT_EQ(Count(job.screen, "Probleme, die einen Menschen brauchen (aus den letzten Läufen):\n  seit "), 1u)
      << job.screen;
  EXPECT_EQ(Count(job.screen, ": lists/FILES.BBS ist hier geändert worden (jetzt "), 1u) << job.screen;
  EXPECT_EQ(testing::DirectoryTree(kob_.root().path()), before);

  fs::last_write_time(List("FILES.BBS"), applied);  // its time given back
  job = RunAsCron();
  EXPECT_EQ(job.exit_code, 0) << job.mail;
  EXPECT_EQ(job.mail, "");
  EXPECT_EQ(ReadFile(List("FILES.BBS")), "A\r\nB\r\n");
}

// MYOWN misspelt: every MAKE mails the warning, and runs the update, as
// scripts may rely on, saying so.
TEST_F(AttentionE2eTest, AMistypedKeyIsMailedAtEveryRun) {
  WriteFile(List("OWN.LST"), "A\r\n");
  WriteConfig(WithoutKeys(testing::SenderConfigLines("OWN.LST"), {"MYOWN="}, {"MYONW=lists/OWN.LST"}));
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    const CronJob job = RunAsCron("MAKE");
    EXPECT_EQ(job.exit_code, 0);
    EXPECT_EQ(job.mail,
              "KOB.CFG Zeile 11 wird ignoriert: unbekannter Schlüssel \"MYONW=\" (nächster bekannter: "
              "\"MYOWN=\")\n");
    EXPECT_EQ(Count(job.screen, "MAKE ohne MYOWN in KOB.CFG: es läuft das Update\nAktualisiere Filelisten"),
              1u)
        << job.screen;
  }
  EXPECT_TRUE(testing::ListDirectory(kob_.Path("out")).empty());
}

// The diff was made, but may not have reached the distribution: MAKE ends
// with 10 and mails AFTERMAKE's status. Each MAKE reports only the
// AFTERMAKE it ran itself.
TEST_F(AttentionE2eTest, AFailingAfterMakeIsMailed) {
  WriteFile(List("OWN.LST"), "A\r\n");
  WriteConfig(WithoutKeys(testing::SenderConfigLines("OWN.LST"), {}, {"AFTERMAKE=false %NAME"}));
  CronJob job = RunAsCron("MAKE");
  EXPECT_EQ(job.exit_code, 10);
  EXPECT_THAT(job.mail, StartsWith("AFTERMAKE endete mit Status 1: false QX123456."));
  EXPECT_EQ(Count(job.mail, "\n"), 1u) << job.mail;
  job = RunAsCron("MAKE");  // (13): the list date had its diff
  EXPECT_EQ(job.exit_code, 0) << job.mail;
  EXPECT_EQ(job.mail, "");
}

// A system with an own list keeps the archives of the diffs it applied for
// its downstream; from the next run on they can never apply here: named
// once, then quiet, and with KEEPDAYS erased once old enough.
TEST_F(AttentionE2eTest, LeftoversAreNamedOnceAndErasedAfterKeepDays) {
  WriteFile(List("OWN.LST"), "A\r\n");
  const std::vector<std::string> config = testing::SenderConfigLines("OWN.LST");
  WriteConfig(config);
  const testing::ScopedTempDir scratch;
  WriteFile(scratch.Path("QX111111.001"), Diff("FILES.BBS", 0, 1, "F\r\n"));
  ASSERT_EQ(testing::RunTool({"zip", "-j", "-q", In("QX111111.Z01"), scratch.Path("QX111111.001")}), 0);
  CronJob job = RunAsCron();
  ASSERT_EQ(job.exit_code, 0) << job.mail;
  ASSERT_EQ(ReadFile(List("FILES.BBS")), "F\r\n");
  ASSERT_TRUE(fs::exists(In("QX111111.Z01"))) << "kept for the downstream";

  job = RunAsCron();
  EXPECT_EQ(Count(job.screen, "QX111111.001: Diff schon bearbeitet !\n"), 1u) << job.screen;
  job = RunAsCron();
  EXPECT_EQ(Count(job.screen, "QX111111.001"), 1u) << "only Untersuche: " << job.screen;
  EXPECT_EQ(job.exit_code, 0);
  EXPECT_EQ(job.mail, "");

  WriteConfig(WithoutKeys(config, {}, {"KEEPDAYS=2"}));
  job = RunAsCron();
  EXPECT_TRUE(fs::exists(In("QX111111.Z01"))) << "not 2 days old yet";
  DaysBack(In("QX111111.Z01"), 3);
  job = RunAsCron();
  EXPECT_EQ(job.exit_code, 0) << job.mail;
  EXPECT_EQ(job.mail, "");
  EXPECT_EQ(Count(job.screen, "Entferne QX111111.Z01: kann nicht mehr angewandt werden (KEEPDAYS=2)\n"), 1u)
      << job.screen;
  EXPECT_TRUE(testing::ListDirectory(kob_.Path("in")).empty());
  EXPECT_EQ(ReadFile(List("FILES.BBS")), "F\r\n");
}

}  // namespace
}  // namespace kob
