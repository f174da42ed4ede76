// Files that other local users can reach: a user who may write DIFFPATH,
// LISTPATH or the instance directory can plant a symlink at FILES.BBS, at a
// list or at the kept copy, and kob (often run as root) must never read or
// write the file it leads to; the old list is only read. And directories
// that overlap with INPATH, where an arriving file could take a list's
// place, are warned about.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e_util.h"
#include "kob_process.h"
#include "list_reference.h"
#include "test_util.h"

namespace kob {
namespace {

namespace fs = std::filesystem;
using testing::Config, testing::Count, testing::Day, testing::Diff, testing::HasSubstr, testing::KobSetup,
    testing::MakeDirectory, testing::ReadFile, testing::RunResult, testing::RunTool, testing::Time,
    testing::WriteFile;

const std::string kSecret = "root:only:the secret\r\nsecond line\r\n";

// A sender and receiver in one instance, with a root-only file "secret"
// beside it that no run may read, write or touch, and the directories the
// links are planted in open to everybody.
class PlantedLinkTest : public ::testing::Test {
 protected:
  PlantedLinkTest() {
    testing::UseKobTimeZone();
    for (const char* dir : {"in", "lists", "log", "out", "own"}) MakeDirectory(kob_.Path(dir));
    WriteFile(Secret(), kSecret);
    fs::permissions(Secret(), fs::perms::owner_read | fs::perms::owner_write);
    testing::SetFileTime(Secret(), Day(1));
    // The scratch directory is its creator's alone; others may pass through.
    fs::permissions(kob_.root().path(), fs::perms::others_exec, fs::perm_options::add);
  }

  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "plants the links as another user while kob runs as root";
  }

  // Plants `link` -> `target` as the user nobody, in a directory that
  // everybody may write (not sticky: the kernel's protected_symlinks does
  // not help there).
  void PlantAsNobody(const std::string& link, const std::string& target) const {
    fs::permissions(fs::path(link).parent_path(), fs::perms::all);
    ASSERT_EQ(
        RunTool({"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "ln", "-s", target, link}),
        0);
    ASSERT_TRUE(fs::is_symlink(link));
  }

  void ExpectSecretUntouched() const {
    EXPECT_EQ(ReadFile(Secret()), kSecret);
    EXPECT_EQ(testing::FileTime(Secret()), Time(1));
    EXPECT_EQ(fs::status(Secret()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  }

  void WriteConfig(const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> config = {"LOGNAME=log/kob.log", "INPATH=in",      "LISTPATH=lists",
                                       "MYOWN=own/FILES.BBS", "ADRESSE=123456", "DIFFPATH=out"};
    config.insert(config.end(), extra.begin(), extra.end());
    kob_.WriteConfig(Config(config));
  }

  std::string Secret() const { return kob_.Path("secret"); }

  KobSetup kob_;
};

// FILES.BBS in DIFFPATH would get MAKE's line appended; the kept copy would
// be the base of the diff that everybody receives.
TEST_F(PlantedLinkTest, MakeRefusesALinkAtFilesBbsOrAtTheKeptCopy) {
  WriteFile(kob_.Path("own/FILES.BBS"), "A.ZIP  eins\r\n");
  testing::SetFileTime(kob_.Path("own/FILES.BBS"), Day(2));
  const struct {
    const char* what;
    std::string link;
    std::string shown;  // as the message names it
  } cases[] = {
      {"FILES.BBS in DIFFPATH", kob_.Path("out/FILES.BBS"), "out/FILES.BBS"},
      {"the kept copy", kob_.ProgramDir() + "/FILES.KOB", kob_.ProgramDir() + "/FILES.KOB"},
  };
  WriteConfig({"FILESBBS"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(PlantAsNobody(c.link, Secret()));
    const RunResult run = kob_.Run({"MAKE"});
    EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
    EXPECT_EQ(
        Count(run.err, "Fehler: " + c.shown + " ist keine normale Datei, sondern ein symbolischer Link !\n"),
        1u)
        << run.err;
    ExpectSecretUntouched();
    EXPECT_TRUE(fs::is_symlink(c.link));
    fs::remove(c.link);
  }
}

// A list that leads to another file would be read as the old list (its
// bytes copied into a list everybody may read) and get the diff's time.
TEST_F(PlantedLinkTest, TheUpdateRefusesALinkAtAList) {
  ASSERT_NO_FATAL_FAILURE(PlantAsNobody(kob_.Path("lists/FILES.BBS"), Secret()));
  const std::string body =
      reference::Record(static_cast<std::int32_t>(kSecret.size()), 0, 0) + reference::Record(0, 0, 0);
  WriteFile(kob_.Path("in/QX123456.061"),
            Diff("FILES.BBS", 1, 2, body, static_cast<std::int32_t>(kSecret.size())));
  WriteConfig();
  const RunResult run = kob_.Run();
  EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
  EXPECT_EQ(
      Count(run.err, "Fehler: lists/FILES.BBS ist keine normale Datei, sondern ein symbolischer Link !\n"),
      1u)
      << run.err;
  ExpectSecretUntouched();
  EXPECT_TRUE(fs::is_symlink(kob_.Path("lists/FILES.BBS")));
  EXPECT_EQ(testing::ListDirectory(kob_.Path("lists")), std::vector<std::string>{"FILES.BBS"});
}

// The old list is only read: its new version replaces it whole. A list the
// kob user may read but not write is updated all the same, and so is one
// from a diff that another user delivered (a tosser's 0644 file): a diff is
// only read, and erased through its directory.
TEST(ReadOnlyListTest, AListThatMayOnlyBeReadIsUpdatedFromADiffThatMayOnlyBeRead) {
  testing::UseKobTimeZone();
  KobSetup kob;
  for (const char* dir : {"in", "lists", "log"}) MakeDirectory(kob.Path(dir));
  const std::string list = kob.Path("lists/FILES.BBS");
  WriteFile(list, "A.ZIP  eins\r\n");
  testing::SetFileTime(list, Day(1));
  fs::permissions(list, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  WriteFile(kob.Path("probe"), "");
  fs::permissions(kob.Path("probe"), fs::perms::none);
  if (testing::ReadableWithoutOverride(kob.Path("probe"))) {
    GTEST_SKIP() << "root cannot give up its permission override here, so every file may be written";
  }
  WriteFile(kob.Path("in/QX123456.061"),
            Diff("FILES.BBS", 1, 2,
                 reference::Record(13, 0, 13) + "B.ZIP  zwei\r\n" + reference::Record(0, 0, 0), 26));
  fs::permissions(kob.Path("in/QX123456.061"),
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  kob.WriteConfig(Config({"LOGNAME=log/kob.log", "INPATH=in", "LISTPATH=lists"}));
  testing::Launch launch = testing::LaunchOf(kob);
  launch.without_permission_override = true;
  const testing::KobProcess::Result run = testing::KobProcess(launch).Finish();
  EXPECT_EQ(run.exit_code, 0) << run.screen;
  EXPECT_EQ(ReadFile(list), "A.ZIP  eins\r\nB.ZIP  zwei\r\n");
  EXPECT_EQ(testing::FileTime(list), Time(2));
}

// What arrives in INPATH may come from anybody: with LISTPATH or MYOWN
// there (or INPATH = LISTPATH), an archive member takes a list's place.
// Every run warns on standard error, --check counts it as a problem.
TEST(OverlapTest, RunsAndCheckWarnOfListsInsideInPath) {
  testing::UseKobTimeZone();
  KobSetup kob;
  for (const char* dir : {"in", "in/lists", "log", "out"}) MakeDirectory(kob.Path(dir));
  const struct {
    const char* what;
    std::vector<std::string> config;
    std::string warning;
  } cases[] = {
      {"INPATH = LISTPATH",
       {"LISTPATH=in"},
       "INPATH \"in\" und LISTPATH \"in\" sind dasselbe Verzeichnis: was dort ankommt, kann Listen ersetzen "
       "!"},
      {"LISTPATH inside INPATH",
       {"LISTPATH=in/lists"},
       "LISTPATH \"in/lists\" liegt in INPATH \"in\": was dort ankommt, kann Listen ersetzen !"},
      {"MYOWN inside INPATH",
       {"LISTPATH=in/lists", "MYOWN=in/FILES.BBS", "ADRESSE=123456", "DIFFPATH=out"},
       "MYOWN \"in/FILES.BBS\" liegt in INPATH \"in\": was dort ankommt, kann die eigene Liste ersetzen !"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> config = {"LOGNAME=log/kob.log", "INPATH=in"};
    config.insert(config.end(), c.config.begin(), c.config.end());
    kob.WriteConfig(Config(config));
    const RunResult run = kob.Run();
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_EQ(Count(run.err, c.warning + "\n"), 1u) << run.err;
    EXPECT_THAT((ReadFile(kob.Path("log/kob.log"))).substr(0), HasSubstr("? "));
    const RunResult check = kob.Run({"--check"});
    EXPECT_EQ(check.exit_code, 1);
    EXPECT_EQ(Count(check.out, c.warning + "\n"), 1u) << check.out;
  }
  kob.WriteConfig(Config({"LOGNAME=log/kob.log", "INPATH=in", "LISTPATH=out"}));
  EXPECT_EQ(kob.Run().err, "") << "apart: no warning";
}

}  // namespace
}  // namespace kob
