// --check and --status seen from outside: what they report, their exit
// codes, and that they change nothing at all (no log, no KOB.MSG, no lock, no
// unpacking, no erasing).
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "e2e_util.h"
#include "kob_process.h"
#include "list_reference.h"
#include "test_util.h"

namespace kob {
namespace {

using testing::CrLfLines, testing::Diff, testing::DirectoryTree, testing::kBanner, testing::KobSetup,
    testing::MakeDirectory, testing::ReceiverConfigLines, testing::RunResult, testing::SetFileTime,
    testing::WithoutKeys, testing::WriteFile;

// Each test sets up an instance in a scratch directory, runs kob on it and compares exit code and
// output; where nothing may change, it also compares the directory tree before and after. All four
// directories exist from the start, so a finding about a directory comes from the test's own
// configuration.
class CheckE2eTest : public ::testing::Test {
 protected:
  CheckE2eTest() { MakeDirectories(kob_); }

  // Static and given the instance, as the table test makes a new KobSetup for each case and leaves
  // kob_ unused.
  static void MakeDirectories(const KobSetup& kob) {
    for (const char* dir : {"in", "lists", "log", "out"}) MakeDirectory(kob.Path(dir));
  }

  KobSetup kob_;
};

TEST_F(CheckE2eTest, AnInstanceWithoutProblemsEndsWithZero) {
  // WithoutKeys drops the lines of the keys in its second argument and appends the lines in its
  // third. zip must be installed where the tests run.
  kob_.WriteConfig(WithoutKeys(testing::SenderConfigLines("OWN.LST"), {},
                               {"WRITEMSG", "PACKER=ZIP", "OS2PACKERZIP=zip -j -q %A %F"}));
  WriteFile(kob_.Path("lists/OWN.LST"), "A\r\n");
  const std::map<std::string, std::string> before = DirectoryTree(kob_.root().path());
  const RunResult run = kob_.Run({"--check"}, {{"COMSPEC", ""}});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(run.out, kBanner + "Prüfe " + kob_.ProgramDir() + "/KOB.CFG\nKeine Probleme gefunden.\n\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(DirectoryTree(kob_.root().path()), before);
}

// Each case is one problem in an otherwise sound receiver; the line that
// --check shows for it.
TEST_F(CheckE2eTest, EveryProblemIsShownAndNothingIsChanged) {
  struct Case {
    const char* name;
    std::vector<std::string> config;
    std::string finding;
    std::map<std::string, std::string> env = {};
  };
  const std::vector<std::string> receiver = WithoutKeys(ReceiverConfigLines(), {}, {"WRITEMSG"});
  // Each configuration may cause one finding only, as the expected output ends with "1 Problem
  // gefunden.". A case that changes a value therefore drops the old line first: with both lines
  // left in, INPATH= would also be reported as set twice. In a command, variable assignments
  // before the program are passed over, so LC_ALL=C /opt/arj-kob-test is reported as
  // /opt/arj-kob-test.
  const Case cases[] = {
      {"misspelt key", WithoutKeys(receiver, {}, {"MYONW=lists/OWN.LST"}),
       "KOB.CFG Zeile 10 wird ignoriert: unbekannter Schlüssel \"MYONW=\" (nächster bekannter: \"MYOWN=\")"},
      {"transposed key", WithoutKeys(receiver, {}, {"PAKCER=ZIP"}),
       "KOB.CFG Zeile 10 wird ignoriert: unbekannter Schlüssel \"PAKCER=\" (nächster bekannter: "
       "\"PACKER=\")"},
      {"blank before a key", WithoutKeys(receiver, {}, {" DEBUG"}),
       "KOB.CFG Zeile 10 wird ignoriert: Leerzeichen vor dem Schlüssel \"DEBUG\""},
      {"PACKER=ARJ", WithoutKeys(receiver, {}, {"PACKER=ARJ"}),
       "KOB.CFG Zeile 10: \"PACKER=ARJ\" wählt ARC (PACKER= zählt nur den ersten Buchstaben: A ARC, J ARJ, L "
       "LHA, "
       "Z ZIP, R RAR)"},
      {"FILESBBS=NO", WithoutKeys(receiver, {}, {"FILESBBS=NO"}),
       "KOB.CFG Zeile 10: \"FILESBBS=NO\" schaltet FILESBBS ein (ein Schalter gilt, sobald eine Zeile mit "
       "ihm "
       "beginnt; zum Ausschalten die Zeile mit \";\" auskommentieren)"},
      {"trailing blank", WithoutKeys(receiver, {}, {"AFTERMAKE=hatch %NAME "}),
       "KOB.CFG Zeile 10: der Wert von AFTERMAKE= endet mit einem Leerzeichen: \"hatch %NAME \""},
      {"key set twice", WithoutKeys(receiver, {}, {"INPATH=in"}),
       "KOB.CFG Zeile 10: INPATH= steht schon in Zeile 2; es gilt die spätere Zeile"},
      {"missing setting", WithoutKeys(receiver, {"OS2UNPACKERLHA="}),
       "(5) Angabe über OS2UnPackerLHA fehlt !"},
      {"missing INPATH directory", WithoutKeys(receiver, {"INPATH="}, {"INPATH=inbox"}),
       "Verzeichnis \"inbox\" aus INPATH existiert nicht !"},
      {"missing log directory", WithoutKeys(receiver, {"LOGNAME="}, {"LOGNAME=logs/kob.log"}),
       "Verzeichnis \"logs\" aus LOGNAME existiert nicht !"},
      {"missing own list", WithoutKeys(testing::SenderConfigLines("OWN.LST"), {}, {"WRITEMSG"}),
       "Eigene Liste \"lists/OWN.LST\" aus MYOWN fehlt !"},
      {"unpacker not installed",
       WithoutKeys(receiver, {"OS2UNPACKERRAR="}, {"OS2UNPACKERRAR=unrar-kob-test e %A"}),
       "Programm \"unrar-kob-test\" aus OS2UNPACKERRAR= nicht gefunden !"},
      {"packer not installed",
       WithoutKeys(receiver, {}, {"PACKLISTS=J", "OS2PACKERARJ=LC_ALL=C /opt/arj-kob-test a %A %F"}),
       "Programm \"/opt/arj-kob-test\" aus OS2PACKERARJ= nicht gefunden !"},
      {"TRUST key file missing", WithoutKeys(receiver, {}, {"TRUST=123456 keys/kob.pub"}),
       "TRUST=123456: Schlüsseldatei keys/kob.pub fehlt ! Dateien der Serie QX123456 bleiben liegen."},
      {"shell not found",
       receiver,
       "Kommandoprozessor \"/bin/kob-test-sh\" aus COMSPEC nicht gefunden !",
       {{"COMSPEC", "/bin/kob-test-sh"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KobSetup kob;
    MakeDirectories(kob);
    kob.WriteConfig(c.config);
    const std::map<std::string, std::string> before = DirectoryTree(kob.root().path());
    const RunResult run = kob.Run({"--check"}, c.env);
    EXPECT_EQ(run.exit_code, 1);
    // The whole output is compared, so an extra line fails the case just as a missing one does.
    EXPECT_EQ(run.out,
              kBanner + "Prüfe " + kob.ProgramDir() + "/KOB.CFG\n" + c.finding + "\n1 Problem gefunden.\n\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(DirectoryTree(kob.root().path()), before) << "no log, no KOB.MSG, no lock";
  }
}

// No configuration is written here; its absence is counted as one finding on standard output, like
// a wrong setting.
TEST_F(CheckE2eTest, AMissingConfigurationIsAProblemToo) {
  const RunResult run = kob_.Run({"--check"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, kBanner + "Prüfe " + kob_.ProgramDir() +
                         "/KOB.CFG\n(1) Konfigurationsdatei KOB.CFG fehlt ! Gesucht: \"" + kob_.ProgramDir() +
                         "/KOB.CFG\"\n1 Problem gefunden.\n\n");
}

// What a run as another user (sudo kob, once) leaves behind: files that the
// user running --check may no longer write or read, each named with its
// owner and permissions; and an AFTERMAKE whose program is not installed.
TEST_F(CheckE2eTest, FilesTheRunMayNotOpenAndTheAfterMakeProgramAreChecked) {
  kob_.WriteConfig(WithoutKeys(testing::SenderConfigLines("OWN.LST"), {},
                               {"FILESBBS", "AFTERMAKE=htick-kob-test hatch out/%NAME KOBDIFFS"}));
  WriteFile(kob_.Path("lists/OWN.LST"), "A\r\n");
  // Mode 0444 leaves a file readable, so only the missing write permission can be reported
  // (r--r--r--). Mode 0 on the list gives the finding about reading (---------). OWN.LST keeps its
  // normal mode and must not show up.
  const std::pair<std::string, mode_t> files[] = {{kob_.Path("log/kob.log"), 0444},
                                                  {kob_.ProgramDir() + "/KOB.MSG", 0444},
                                                  {kob_.Path("lists/OTHER.LST"), 0},
                                                  {kob_.Path("out/FILES.BBS"), 0444}};
  for (const auto& [path, mode] : files) {
    WriteFile(path, "x\r\n");
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
  }
  // Root may open files whatever their mode, which would hide the four file findings. If the file
  // with mode 0 stays readable even without that override, the test can show nothing and is
  // skipped.
  if (testing::ReadableWithoutOverride(kob_.Path("lists/OTHER.LST"))) {
    GTEST_SKIP() << "root's permission override cannot be taken away here";
  }
  testing::Launch launch = testing::LaunchOf(kob_, {"--check"});
  // kob has to run without the override too, or a test run as root would miss the file findings.
  // The switch is a field of Launch, hence KobProcess here and not kob_.Run.
  launch.without_permission_override = true;
  testing::KobProcess check(launch);
  const testing::KobProcess::Result result = check.Finish();
  // This process has just created the files, so they carry its own user and group. Both need an
  // entry in the system's user and group databases, as the lookups return null for an unknown id.
  const std::string owner = std::string(getpwuid(getuid())->pw_name) + ":" + getgrgid(getgid())->gr_name;
  EXPECT_EQ(result.exit_code, 1);
  // The string also fixes the order: log, KOB.MSG, LISTPATH, DIFFPATH, then the program of
  // AFTERMAKE.
  EXPECT_EQ(result.screen, kBanner + "Prüfe " + kob_.ProgramDir() + "/KOB.CFG\n" +
                               "Datei \"log/kob.log\" aus LOGNAME ist nicht beschreibbar (Besitzer " + owner +
                               ", r--r--r--) !\n"
                               "Datei \"" +
                               kob_.ProgramDir() + "/KOB.MSG\" ist nicht beschreibbar (Besitzer " + owner +
                               ", r--r--r--) !\n"
                               "Datei \"lists/OTHER.LST\" in LISTPATH ist nicht lesbar (Besitzer " +
                               owner +
                               ", ---------) !\n"
                               "Datei \"out/FILES.BBS\" in DIFFPATH ist nicht beschreibbar (Besitzer " +
                               owner +
                               ", r--r--r--) !\n"
                               "Programm \"htick-kob-test\" aus AFTERMAKE= nicht gefunden !\n"
                               "5 Probleme gefunden.\n\n");
}

// The receiver of the status report: FILES.LST at day 2, and diffs of every
// kind waiting in INPATH, one inside a ZIP. The archive is unpacked in a
// private directory below TMPDIR, which is gone afterwards.
TEST_F(CheckE2eTest, StatusShowsEachListAndWhatEachDiffWaitsFor) {
  // The report prints local times, Day(2) as 02.03.2025 10:20:30, so the zone is set before any
  // file time is.
  testing::UseKobTimeZone();
  kob_.WriteConfig(WithoutKeys(ReceiverConfigLines(), {}, {"WRITEMSG"}));
  WriteFile(kob_.Path("lists/FILES.LST"), "A\r\n");
  // The file time tells which state the list is in: a change diff fits only if it starts from
  // exactly this time.
  SetFileTime(kob_.Path("lists/FILES.LST"), testing::Day(2));
  WriteFile(kob_.Path("lists/.keep"), "");
  WriteFile(kob_.Path("lists/README"), "no list: no diff, binding or SENDER= names it");
  // An end record alone keeps the whole old list, so every change diff here can share this body;
  // what tells them apart is the two days given to Diff, from and to. A from day of 0 makes a
  // complete diff, whose body is the list itself.
  const std::string body = reference::Record(0, 0, 0);
  WriteFile(kob_.Path("in/QX123456.001"), Diff("FILES.LST", 0, 1, "A\r\n"));  // older complete diff
  WriteFile(kob_.Path("in/QX123456.002"), Diff("FILES.LST", 1, 2, body));     // applied already
  WriteFile(kob_.Path("in/QX123456.003"), Diff("FILES.LST", 2, 3, body));     // fits
  WriteFile(kob_.Path("in/QX123456.004"), Diff("FILES.LST", 3, 4, body));     // after .003
  WriteFile(kob_.Path("in/QX123456.009"), Diff("FILES.LST", 8, 9, body));     // a gap before it
  WriteFile(kob_.Path("in/QX222222.005"), Diff("NEW.LST", 0, 5, "N\r\n"));    // creates its list
  WriteFile(kob_.Path("in/QX333333.005"), Diff("GONE.LST", 4, 5, body));      // no list
  WriteFile(kob_.Path("in/QX444444.001"), "not a diff");
  MakeDirectory(kob_.Path("in/QX444444.002"));
  // Outside the instance, so that QX123456.010 is there only inside the ZIP. The -j of zip stores
  // it without its directories, under the plain name that the report shows.
  const testing::ScopedTempDir scratch;
  WriteFile(scratch.Path("QX123456.010"), Diff("FILES.LST", 9, 10, body));  // after .009
  ASSERT_EQ(testing::RunTool({"zip", "-j", "-q", kob_.Path("in/QX123456.Z10"), scratch.Path("QX123456.010")}),
            0);
  SetFileTime(kob_.Path("in/QX123456.Z10"), testing::Day(10));
  // A TMPDIR of its own, outside the instance, lets the test check afterwards that nothing was
  // left in it.
  const testing::ScopedTempDir tmp;
  const std::map<std::string, std::string> before = DirectoryTree(kob_.root().path());
  const RunResult run = kob_.Run({"--status"}, {{"TMPDIR", tmp.path()}});
  // Refused and waiting diffs do not change the exit code of --status; it only reports them.
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::string t1 = "01.03.2025 10:20:30", t2 = "02.03.2025 10:20:30", t3 = "03.03.2025 10:20:30",
                    t4 = "04.03.2025 10:20:30", t5 = "05.03.2025 10:20:30", t8 = "08.03.2025 10:20:30",
                    t9 = "09.03.2025 10:20:30", t10 = "10.03.2025 10:20:30";
  // FILES.LST is at day 2: the diff 1 -> 2 ends there and is applied already, 2 -> 3 starts there
  // and fits. 3 -> 4 waits, but .003 ends at day 3 and is named as its source; no diff ends at day
  // 8, so .009 gets no such note. .010 names .009 although that one waits itself: the note tells
  // which diff makes the needed list, not that it can be applied. The last section is empty
  // despite the refused diffs, as it shows problems of earlier runs and there were none.
  EXPECT_EQ(
      run.out,
      kBanner +
          "Entpacke QX123456.Z10\n"
          "Listen in \"lists\":\n"
          "  FILES.LST     " +
          t2 +
          "\n"
          "Wartende Diffs in \"in\":\n"
          "  QX123456.001  Serie QX123456, FILES.LST komplett -> " +
          t1 + ": überflüssig: die Liste ist neuer, vom " + t2 +
          "\n"
          "  QX123456.002  Serie QX123456, FILES.LST " +
          t1 + " -> " + t2 +
          ": schon angewandt\n"
          "  QX123456.003  Serie QX123456, FILES.LST " +
          t2 + " -> " + t3 +
          ": passt, wird angewandt\n"
          "  QX123456.004  Serie QX123456, FILES.LST " +
          t3 + " -> " + t4 + ": wartet auf Vorgänger: braucht die Liste vom " + t3 + ", sie ist vom " + t2 +
          " (kommt mit QX123456.003)\n"
          "  QX123456.009  Serie QX123456, FILES.LST " +
          t8 + " -> " + t9 + ": wartet auf Vorgänger: braucht die Liste vom " + t8 + ", sie ist vom " + t2 +
          "\n"
          "  QX123456.010  Serie QX123456, in QX123456.Z10, FILES.LST " +
          t9 + " -> " + t10 + ": wartet auf Vorgänger: braucht die Liste vom " + t9 + ", sie ist vom " + t2 +
          " (kommt mit QX123456.009)\n"
          "  QX123456.Z10  Serie QX123456, gepackt (ZIP) vom 10.03.2025 10:20:30: enthält QX123456.010\n"
          "  QX222222.005  Serie QX222222, NEW.LST komplett -> " +
          t5 +
          ": passt, legt die Liste an\n"
          "  QX333333.005  Serie QX333333, GONE.LST " +
          t4 + " -> " + t5 +
          ": wartet auf die Bezugsliste (ein komplettes Diff)\n"
          "  QX444444.001  abgelehnt: ist kein Diff ! Header-Size: Ist/Soll: 10/41; ist kein Diff ! "
          "Header-ID falsch !\n"
          "  QX444444.002  abgelehnt: Keine normale Datei: Verzeichnis\n"
          "Probleme, die einen Menschen brauchen (aus den letzten Läufen):\n"
          "  (keine)\n\n");
  EXPECT_EQ(DirectoryTree(kob_.root().path()), before) << "nothing unpacked, applied, erased or logged";
  EXPECT_TRUE(testing::ListDirectory(tmp.path()).empty()) << "the private directory is gone";
}

TEST_F(CheckE2eTest, StatusOfAnInstanceThatCannotRunIsItsFatalError) {
  // The table test above has the same wrong INPATH, where --check counts it as a finding on
  // standard output; --status puts it on standard error as a fatal error. WRITEMSG is set, and
  // still no KOB.MSG may appear.
  kob_.WriteConfig(WithoutKeys(ReceiverConfigLines(), {"INPATH="}, {"WRITEMSG", "INPATH=inbox"}));
  const std::map<std::string, std::string> before = DirectoryTree(kob_.root().path());
  const RunResult run = kob_.Run({"--status"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "Fehler: Verzeichnis \"inbox\" aus INPATH existiert nicht !\n");
  EXPECT_EQ(DirectoryTree(kob_.root().path()), before) << "not even KOB.MSG";
}

}  // namespace
}  // namespace kob
