// What a run makes of its KOB.CFG beyond the numbered checks: configured
// directories that are not there stop it, keys it does not know are warned
// about, and an editor's byte order mark is passed over.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "e2e_util.h"
#include "test_util.h"

namespace kob {
namespace {

using testing::Count, testing::CrLfLines, testing::Diff, testing::Exists, testing::HasSubstr,
    testing::kBanner, testing::KobSetup, testing::ListDirectory, testing::MakeDirectory, testing::MaskTimes,
    testing::Not, testing::ReadFile, testing::ReceiverConfigLines, testing::RunResult,
    testing::SenderConfigLines, testing::StartsWith, testing::WithoutKeys, testing::WriteFile;

// The run's header line as it reads after MaskTimes, so that whole log and message files can be
// compared although their times differ.
const std::string& kHeader = testing::kMaskedRunHeader;

// The union of what the sender and receiver cases need. With these four in place, the one path a
// case changes is the only one that can stop its run.
void MakeDirectories(const KobSetup& kob) {
  for (const char* dir : {"in", "lists", "log", "out"}) MakeDirectory(kob.Path(dir));
}

// Starts from a working sender or receiver configuration, swaps one path for a bad one and expects
// exit code 1 with nothing applied, packed or locked. KobSetup is built anew per case, so no files
// carry over.
TEST(SettingsE2eTest, AMissingDirectoryStopsTheRunWithItsPathInQuotes) {
  struct Case {
    const char* name;
    std::vector<std::string> config;
    std::vector<std::string> args;
    // Without the "Fehler: " prefix, which the loop adds once for standard error, KOB.MSG and the
    // log.
    std::string message;
    // False only where LOGNAME's own directory is the missing one, as there is then no place for a
    // log.
    bool logged = true;
    std::string warning = "";  // about KOB.CFG, before the error
  };
  const std::vector<std::string> sender = SenderConfigLines("OWN.LST");
  const Case cases[] = {
      {"INPATH with a trailing blank",
       WithoutKeys(ReceiverConfigLines(), {"INPATH="}, {"INPATH=in "}),
       {},
       "Verzeichnis \"in \" aus INPATH existiert nicht !",
       true,
       "KOB.CFG Zeile 9: der Wert von INPATH= endet mit einem Leerzeichen: \"in \""},
      {"INPATH misspelt",
       WithoutKeys(ReceiverConfigLines(), {"INPATH="}, {"INPATH=inbox"}),
       {},
       "Verzeichnis \"inbox\" aus INPATH existiert nicht !"},
      {"INPATH in a MAKE run",
       WithoutKeys(sender, {"INPATH="}, {"INPATH=inbox"}),
       {"MAKE"},
       "Verzeichnis \"inbox\" aus INPATH existiert nicht !"},
      {"LISTPATH",
       WithoutKeys(ReceiverConfigLines(), {"LISTPATH="}, {"LISTPATH=/srv/kob-test-none"}),
       {},
       "Verzeichnis \"/srv/kob-test-none\" aus LISTPATH existiert nicht !"},
      {"LISTPATH is a file",
       WithoutKeys(ReceiverConfigLines(), {"LISTPATH="}, {"LISTPATH=in/QX123456.001"}),
       {},
       "\"in/QX123456.001\" aus LISTPATH ist kein Verzeichnis !"},
      {"DIFFPATH",
       WithoutKeys(sender, {"DIFFPATH="}, {"DIFFPATH=outbox"}),
       {"MAKE"},
       "Verzeichnis \"outbox\" aus DIFFPATH existiert nicht !"},
      {"the own list's directory",
       WithoutKeys(sender, {"MYOWN="}, {"MYOWN=bbs/OWN.LST"}),
       {"MAKE"},
       "Verzeichnis \"bbs\" aus MYOWN existiert nicht !"},
      {"the log's directory",
       WithoutKeys(ReceiverConfigLines(), {"LOGNAME="}, {"LOGNAME=logs/kob.log"}),
       {},
       "Verzeichnis \"logs\" aus LOGNAME existiert nicht !",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KobSetup kob;
    MakeDirectories(kob);
    // The MAKE cases need an own list to be there, so that a missing list cannot be what stops
    // them.
    WriteFile(kob.Path("lists/OWN.LST"), "A\r\n");
    // Has two uses: a complete diff that a run would apply if it went on, and the plain file that
    // the "LISTPATH is a file" case names as its directory.
    WriteFile(kob.Path("in/QX123456.001"), Diff("FILES.LST", 0, 1, "F\r\n"));
    std::vector<std::string> config = c.config;
    config.insert(config.begin(), "WRITEMSG");
    kob.WriteConfig(config);
    const RunResult run = kob.Run(c.args);
    const std::string line = "Fehler: " + c.message;
    EXPECT_EQ(run.exit_code, 1);
    // Just the banner and a blank line: the run ends before it announces an update or a MAKE.
    EXPECT_EQ(run.out, kBanner + "\n\n");
    EXPECT_EQ(run.err, (c.warning.empty() ? "" : c.warning + "\n") + line + "\n");
    // Only the error gets here. The warning about the trailing blank goes to standard error and
    // the log, but not to KOB.MSG.
    EXPECT_EQ(MaskTimes(ReadFile(kob.ProgramDir() + "/KOB.MSG")),
              CrLfLines({kHeader, "  hh:mm:ss  " + line}));
    if (c.logged) {
      std::vector<std::string> log = {kHeader, "? hh:mm:ss  " + line};
      // Position 1 lies between the header and the error, the order in which the run reports them.
      if (!c.warning.empty()) log.insert(log.begin() + 1, "? hh:mm:ss  " + c.warning);
      EXPECT_EQ(MaskTimes(ReadFile(kob.Path("log/kob.log"))), CrLfLines(log));
    } else {
      EXPECT_EQ(ListDirectory(kob.Path("log")), std::vector<std::string>{});
      // The run must not create the missing log directory by itself.
      EXPECT_FALSE(Exists(kob.Path("logs")));
    }
    EXPECT_TRUE(Exists(kob.Path("in/QX123456.001"))) << "nothing was run";
    // FILES.LST would appear here if the diff had been applied.
    EXPECT_EQ(ListDirectory(kob.Path("lists")), std::vector<std::string>{"OWN.LST"});
    EXPECT_EQ(ListDirectory(kob.Path("out")), std::vector<std::string>{});
    EXPECT_FALSE(Exists(kob.ProgramDir() + "/KOB.LCK")) << "stopped before the lock";
  }
}

// Standard error, where cron mails them, at every run: a mistyped MYOWN
// makes a sender send nothing. MAKE then runs the update, as scripts may
// rely on, and says so.
TEST(SettingsE2eTest, UnknownKeysAreWarnedAboutOnceInEveryRun) {
  KobSetup kob;
  MakeDirectories(kob);
  // Meant as a sender, but MYOWN is misspelt: the run is an update.
  kob.WriteConfig(WithoutKeys(ReceiverConfigLines(), {},
                              {"MYONW=lists/OWN.LST", "ADRESSE=123456", "DIFFPATH=out", "PAKCER=ZIP"}));
  const std::string warnings[] = {
      "KOB.CFG Zeile 9 wird ignoriert: unbekannter Schlüssel \"MYONW=\" (nächster bekannter: \"MYOWN=\")",
      "KOB.CFG Zeile 12 wird ignoriert: unbekannter Schlüssel \"PAKCER=\" (nächster bekannter: \"PACKER=\")"};
  // The same setup runs twice to show that a warning is not held back because an earlier run
  // already gave it.
  for (int run_number = 1; run_number <= 2; ++run_number) {
    SCOPED_TRACE(run_number);
    const RunResult run = kob.Run({"MAKE"});
    EXPECT_EQ(run.exit_code, 0);
    // Compared whole, so a further warning, or the same one twice, would fail too.
    EXPECT_EQ(run.err, warnings[0] + "\n" + warnings[1] + "\n");
    EXPECT_THAT(run.out,
                StartsWith(kBanner +
                           "MAKE ohne MYOWN in KOB.CFG: es läuft das Update\nAktualisiere Filelisten ...\n"));
    const std::string log = MaskTimes(ReadFile(kob.Path("log/kob.log")));
    for (const std::string& warning : warnings) {
      // The log is appended to, so the count grows with the runs: one after the first, two after
      // the second.
      EXPECT_EQ(Count(log, "? hh:mm:ss  " + warning + "\r\n"), static_cast<std::size_t>(run_number)) << log;
    }
  }
}

TEST(SettingsE2eTest, AByteOrderMarkIsNoPartOfTheFirstKey) {
  KobSetup kob;
  MakeDirectories(kob);
  // Written directly, not through WriteConfig, to get the three bytes of the UTF-8 mark in front
  // of the first key.
  WriteFile(kob.ProgramDir() + "/KOB.CFG", "\xEF\xBB\xBF" + CrLfLines(ReceiverConfigLines()));
  WriteFile(kob.Path("in/QX123456.001"), Diff("FILES.LST", 0, 1, "F\r\n"));
  const RunResult run = kob.Run();
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // If the mark stuck to the first key, that key would be unknown and warned about with its line
  // number.
  EXPECT_THAT(run.out, Not(HasSubstr("Zeile 1")));
  EXPECT_EQ(ReadFile(kob.Path("lists/FILES.LST")), "F\r\n");
  EXPECT_TRUE(Exists(kob.Path("log/kob.log")));  // LOGNAME, the first line, was read
}

}  // namespace
}  // namespace kob
