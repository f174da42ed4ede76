// The command line seen from outside: words that are not understood, the
// usage text, and -C, the instance directory that holds KOB.CFG and the
// program's own files and where relative paths start.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e_util.h"
#include "test_util.h"

namespace kob {
namespace {

using testing::CrLfLines, testing::Diff, testing::DirectoryTree, testing::Exists, testing::HasSubstr,
    testing::kBanner, testing::KobSetup, testing::ListDirectory, testing::MakeDirectory, testing::MaskTimes,
    testing::ReadFile, testing::RunResult, testing::SetFileTime, testing::WriteFile;

// Each test starts the real kob as a process in a temporary tree and judges it by exit code,
// stdout, stderr and the files it leaves or does not touch. Exit code 2 stands for a command line
// that is refused, 1 for an instance that cannot be used, 0 for a run or text that went well. One
// fixture keeps KOB.CFG beside the program; the other puts it in "inst" and starts kob from
// "elsewhere", so a file in the wrong place shows which directory a path was resolved against.
const std::string kUsageLine =
    "Aufruf: kob [-C Verzeichnis] [--check | --status] [MAKE [Tage]]  (kob --help zeigt mehr)\n";

// A sender whose update would apply a diff and whose MAKE would make one.
class OptionsE2eTest : public ::testing::Test {
 protected:
  // Leaves work waiting for both modes, a diff in INPATH and an own list with no KOB.DAT yet, so a
  // run that starts by mistake changes the tree.
  OptionsE2eTest() {
    testing::UseKobTimeZone();
    for (const char* dir : {"in", "lists", "log", "out"}) MakeDirectory(kob_.Path(dir));
    kob_.WriteConfig(testing::SenderConfigLines("OWN.LST"));
    WriteFile(kob_.Path("lists/OWN.LST"), CrLfLines({"A"}));
    SetFileTime(kob_.Path("lists/OWN.LST"), testing::Day(3));
    WriteFile(kob_.Path("in/QX654321.001"), Diff("FILES.LST", 0, 1, "F\r\n"));
  }

  KobSetup kob_;
};

TEST_F(OptionsE2eTest, AWordThatIsNotUnderstoodRunsNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string refused;
  };
  // The first word that does not fit is the one named: "-x" is refused although a valid MAKE
  // follows. After MAKE or status, a leading dash makes a word an option, so "-3" is not read as a
  // number of days and "--help" shows no help.
  const Case cases[] = {
      {{"--dry-run"}, "Unbekannte Option: --dry-run"},
      {{"-v"}, "Unbekannte Option: -v"},
      {{"-x", "MAKE"}, "Unbekannte Option: -x"},
      {{"MAKE", "--dry-run"}, "Unbekannte Option hinter MAKE: --dry-run"},
      {{"MAKE", "-3"}, "Unbekannte Option hinter MAKE: -3"},
      {{"status", "--help"}, "Unbekannte Option hinter status: --help"},
      {{"-C"}, "Option -C ohne Verzeichnis"},
      {{"--check", "--status"}, "--check und --status schließen sich aus"},
      {{"-"}, "Unbekannte Option: -"},
  };
  // Taken once for all cases; a change made by one case fails the comparison in the later ones
  // too.
  const std::map<std::string, std::string> before = DirectoryTree(kob_.root().path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refused);
    const RunResult run = kob_.Run(c.args);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, "");  // no banner: nothing ran
    EXPECT_EQ(run.err, c.refused + "\n" + kUsageLine);
    EXPECT_EQ(DirectoryTree(kob_.root().path()), before) << "no log, no diff applied or made";
  }
}

TEST_F(OptionsE2eTest, TheUsageTextShowsTheOptions) {
  const RunResult run = kob_.Run({"--help"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "");
  for (const char* option : {"  -C Verzeichnis ", "  --check ", "  --status ", "  --help ", "  --version "}) {
    // The newline in front ties the option to the start of a line, so a mention inside running
    // text does not count.
    EXPECT_THAT(run.out, HasSubstr(std::string("\n") + option)) << option << "\n" << run.out;
  }
  EXPECT_THAT(run.out, HasSubstr("\nUsage:  kob [-C directory]")) << "the English lines";
  EXPECT_FALSE(Exists(kob_.Path("log/kob.log")));
}

// An instance directory apart from the program and from the caller's
// directory, as a tosser's hook or a timer starts kob.
class InstanceE2eTest : public ::testing::Test {
 protected:
  InstanceE2eTest() {
    testing::UseKobTimeZone();
    for (const char* dir : {"inst/in", "inst/lists", "inst/log", "inst/out", "elsewhere"}) {
      MakeDirectory(kob_.Path(dir));
    }
  }

  void WriteInstanceConfig(const std::vector<std::string>& lines) const {
    WriteFile(kob_.Path("inst/KOB.CFG"), CrLfLines(lines));
  }

  KobSetup kob_;  // its program directory holds the kob link and no KOB.CFG
};

TEST_F(InstanceE2eTest, RelativePathsStartInTheInstanceDirectory) {
  WriteInstanceConfig(testing::WithoutKeys(testing::ReceiverConfigLines(), {}, {"WRITEMSG"}));
  // "../inst" is resolved from the caller's directory, elsewhere/../inst, and must lead to the
  // same place as the absolute path.
  for (const std::string& dir : {kob_.Path("inst"), std::string("../inst")}) {
    SCOPED_TRACE(dir);
    // The run before has consumed the diff and made the list, so both are reset; otherwise the
    // second pass could succeed on the first one's result.
    WriteFile(kob_.Path("inst/in/QX123456.001"), Diff("FILES.LST", 0, 1, "F\r\n"));
    testing::EraseIfExists(kob_.Path("inst/lists/FILES.LST"));
    const RunResult run = kob_.Run({"-C", dir}, {}, kob_.Path("elsewhere"));
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadFile(kob_.Path("inst/lists/FILES.LST")), "F\r\n");
    EXPECT_TRUE(ListDirectory(kob_.Path("inst/in")).empty());
    EXPECT_THAT(ReadFile(kob_.Path("inst/log/kob.log")), HasSubstr("Aktualisiere Filelisten"));
    EXPECT_TRUE(ListDirectory(kob_.Path("elsewhere")).empty()) << "nothing in the caller's directory";
    EXPECT_EQ(ListDirectory(kob_.ProgramDir()), std::vector<std::string>{"kob"});
  }
}

TEST_F(InstanceE2eTest, MakeKeepsItsStateInTheInstanceDirectory) {
  // The file name given to touch is relative, so where it appears tells the directory the command
  // ran in.
  WriteInstanceConfig(
      testing::WithoutKeys(testing::SenderConfigLines("OWN.LST"), {}, {"AFTERMAKE=touch made-%NAME"}));
  WriteFile(kob_.Path("inst/lists/OWN.LST"), CrLfLines({"A"}));
  SetFileTime(kob_.Path("inst/lists/OWN.LST"), testing::Day(3));
  const std::string instance = kob_.Path("inst");
  const RunResult run = kob_.Run({"-C", instance, "MAKE"}, {}, kob_.Path("elsewhere"));
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_THAT(run.out, HasSubstr("Lege Backup an: " + instance + "/OWN.KOB\n"));
  EXPECT_EQ(ReadFile(kob_.Path("inst/OWN.KOB")), CrLfLines({"A"}));
  EXPECT_EQ(ReadFile(kob_.Path("inst/KOB.DAT")), testing::KobDat(3));
  // The extension is the list's day of the year: 3 March gives 31 + 28 + 3 = 62.
  EXPECT_TRUE(Exists(kob_.Path("inst/out/QX123456.062")));
  EXPECT_TRUE(Exists(kob_.Path("inst/made-QX123456.062"))) << "AFTERMAKE runs in the instance directory";
  EXPECT_TRUE(ListDirectory(kob_.Path("elsewhere")).empty());
  EXPECT_EQ(ListDirectory(kob_.ProgramDir()), std::vector<std::string>{"kob"});
}

TEST_F(InstanceE2eTest, ProblemsOfTheInstanceGoToItsMessageFile) {
  // Without LOGNAME there is no log to write to, so the error has to reach both stderr and
  // KOB.MSG.
  WriteInstanceConfig({"WRITEMSG"});
  const RunResult run = kob_.Run({"-C", kob_.Path("inst")}, {}, kob_.Path("elsewhere"));
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "Fehler: (2) Angabe über LOGNAME fehlt !\n");
  EXPECT_EQ(MaskTimes(ReadFile(kob_.Path("inst/KOB.MSG"))),
            CrLfLines({testing::kMaskedRunHeader, "  hh:mm:ss  Fehler: (2) Angabe über LOGNAME fehlt !"}));
}

TEST_F(InstanceE2eTest, AnInstanceWithoutKobCfgNamesThePathLookedAt) {
  const RunResult run = kob_.Run({"-C", "../inst"}, {}, kob_.Path("elsewhere"));
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, kBanner + "\n\n");
  // The message gives the resolved absolute path, not "../inst" as typed; canonical() also follows
  // symlinks above the temporary directory.
  EXPECT_EQ(run.err, "Fehler: (1) Konfigurationsdatei KOB.CFG fehlt !\nGesucht: \"" +
                         std::filesystem::canonical(kob_.Path("inst")).string() + "/KOB.CFG\"\n");
}

TEST_F(InstanceE2eTest, AMissingInstanceDirectoryIsAnError) {
  // The trailing space belongs to the name and must come back unchanged between the quotes.
  const RunResult run = kob_.Run({"-C", "no such dir "}, {}, kob_.Path("elsewhere"));
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, kBanner + "\n\n");
  EXPECT_EQ(run.err, "Fehler: Verzeichnis \"no such dir \" aus -C existiert nicht !\n");
  EXPECT_TRUE(ListDirectory(kob_.Path("elsewhere")).empty());
}

}  // namespace
}  // namespace kob
