// The program frame seen from outside: banner, configuration checks, main
// log, message file, fatal and run-time error reports, exit codes and the
// choice of the mode. Each case runs the built kob in a scratch directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e_util.h"
#include "kob_process.h"
#include "test_util.h"

namespace kob {
namespace {

using testing::CrLfLines, testing::Exists, testing::HasSubstr, testing::kBanner, testing::KobSetup,
    testing::ListDirectory, testing::MaskTimes, testing::Not, testing::ReadFile, testing::ReceiverConfigLines,
    testing::RunResult, testing::SenderConfigLines, testing::StartsWith, testing::WithoutKeys,
    testing::WriteFile;

const std::string& kHeader = testing::kMaskedRunHeader;

// What a fatal error shows after the banner: the error line on standard
// error, the empty lines around it on standard output.
std::string FatalOut() { return kBanner + "\n\n"; }
std::string FatalErr(const std::string& message) { return "Fehler: " + message + "\n"; }

// A scratch installation with the directories the configurations name.
class FrameE2eTest : public ::testing::Test {
 protected:
  FrameE2eTest() { MakeDirectories(kob_); }

  // Static, so that the table tests can prepare a separate KobSetup for each case. With all four
  // directories in place, a directory is missing just where a test names another one on purpose.
  static void MakeDirectories(const KobSetup& kob) {
    for (const char* dir : {"in", "lists", "log", "out"}) testing::MakeDirectory(kob.Path(dir));
  }

  // Masking the times lets a test compare a whole log with fixed text instead of searching in it.
  std::string MainLog() const { return MaskTimes(ReadFile(kob_.Path("log/kob.log"))); }
  std::string MessageFile() const { return MaskTimes(ReadFile(kob_.ProgramDir() + "/KOB.MSG")); }
  bool HasMessageFile() const { return Exists(kob_.ProgramDir() + "/KOB.MSG"); }

  KobSetup kob_;
};

TEST_F(FrameE2eTest, ANormalRunShowsTheBannerAndEndsWithAnEmptyLine) {
  kob_.WriteConfig(ReceiverConfigLines());
  const RunResult run = kob_.Run();
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out.substr(0, kBanner.size()), kBanner);
  // The banner itself ends with two line feeds, so the check of the last two characters would pass
  // on a screen that holds nothing else. At least one character more is required first.
  ASSERT_GE(run.out.size(), kBanner.size() + 1);
  EXPECT_EQ(run.out.substr(run.out.size() - 2), "\n\n");
  EXPECT_EQ(run.err, "");
  // The two extra characters are the CR and LF behind the header. Comparing from offset 0 shows
  // that a new log does not start with the empty line that separates runs in an existing one.
  EXPECT_EQ(MainLog().substr(0, kHeader.size() + 2), kHeader + "\r\n");  // a new log: header first
  EXPECT_FALSE(HasMessageFile());                                        // nothing to report, nothing written
}

TEST_F(FrameE2eTest, AMissingConfigurationIsMessageOneAndCreatesNothing) {
  const RunResult run = kob_.Run();
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, FatalOut());
  // The path looked at follows on a line of its own, and how to name an
  // instance directory elsewhere.
  EXPECT_EQ(run.err, FatalErr("(1) Konfigurationsdatei KOB.CFG fehlt !") + "Gesucht: \"" + kob_.ProgramDir() +
                         "/KOB.CFG\"\n"
                         "Mit KOB.CFG in einem Instanzverzeichnis: kob -C <Instanzverzeichnis> "
                         "(kob --help zeigt mehr)\n");
  EXPECT_EQ(ListDirectory(kob_.ProgramDir()), std::vector<std::string>{"kob"});
  EXPECT_EQ(ListDirectory(kob_.Path("log")), std::vector<std::string>{});
}

TEST_F(FrameE2eTest, TheConfigurationChecksStopAtTheFirstFailureInOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> config;
    const char* message;
    const char* warning = "";  // on standard error, before the error
  };
  const Case cases[] = {
      {"empty file", {}, "(2) Angabe über LOGNAME fehlt !"},
      {"no LOGNAME", WithoutKeys(SenderConfigLines("MISSING.LST"), {"LOGNAME="}),
       "(2) Angabe über LOGNAME fehlt !"},
      {"no INPATH", WithoutKeys(ReceiverConfigLines(), {"INPATH="}), "(3) Angabe über INPATH fehlt !"},
      {"INPATH behind a blank", WithoutKeys(ReceiverConfigLines(), {"INPATH="}, {" INPATH=in"}),
       "(3) Angabe über INPATH fehlt !",
       "KOB.CFG Zeile 9 wird ignoriert: Leerzeichen vor dem Schlüssel \"INPATH=\"\n"},
      {"INPATH emptied by a later line", WithoutKeys(ReceiverConfigLines(), {}, {"inpath="}),
       "(3) Angabe über INPATH fehlt !",
       "KOB.CFG Zeile 10: INPATH= steht schon in Zeile 3; es gilt die spätere Zeile\n"},
      {"no INPATH, no LISTPATH", WithoutKeys(ReceiverConfigLines(), {"INPATH=", "LISTPATH="}),
       "(3) Angabe über INPATH fehlt !"},
      {"no LISTPATH", WithoutKeys(ReceiverConfigLines(), {"LISTPATH="}), "(4) Angabe über LISTPATH fehlt !"},
      {"no ARJ and ZIP unpackers", WithoutKeys(ReceiverConfigLines(), {"OS2UNPACKERARJ=", "OS2UNPACKERZIP="}),
       "(5) Angabe über OS2UnPackerARJ fehlt !"},
      {"no RAR unpacker, bad PACKER", WithoutKeys(ReceiverConfigLines(), {"OS2UNPACKERRAR="}, {"PACKER=X"}),
       "(5) Angabe über OS2UnPackerRAR fehlt !"},
      {"bad PACKER", WithoutKeys(ReceiverConfigLines(), {}, {"PACKER=X"}), "(6) Ungültige Packer-Angabe !"},
      {"empty PACKER", WithoutKeys(ReceiverConfigLines(), {}, {"PACKER="}), "(6) Ungültige Packer-Angabe !"},
      {"bad PACKER and PACKLISTS", WithoutKeys(ReceiverConfigLines(), {}, {"PACKLISTS=X", "PACKER=Q"}),
       "(6) Ungültige Packer-Angabe !"},
      {"bad PACKLISTS", WithoutKeys(ReceiverConfigLines(), {}, {"PACKLISTS=X"}),
       "(6.2) Ungültige PackLists-Angabe !"},
      {"no DIFFPATH", WithoutKeys(SenderConfigLines("MISSING.LST"), {"DIFFPATH="}),
       "(7) Kein DIFFPATH definiert !"},
      {"no DIFFPATH, no ADRESSE", WithoutKeys(SenderConfigLines("MISSING.LST"), {"DIFFPATH=", "ADRESSE="}),
       "(7) Kein DIFFPATH definiert !"},
      {"no ADRESSE", WithoutKeys(SenderConfigLines("MISSING.LST"), {"ADRESSE="}),
       "(8) Angabe über ADRESSE fehlt !"},
      {"ADRESSE of five",
       WithoutKeys(SenderConfigLines("MISSING.LST"), {"ADRESSE="}, {"ADRESSE=12345", "PACKER=ZIP"}),
       "(9) ADRESSE muß 6-stellig sein !"},
      {"no pack template", WithoutKeys(SenderConfigLines("MISSING.LST"), {}, {"PACKER=ZIP"}),
       "(10) Angabe über OS2PackerZIP fehlt !"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KobSetup kob;
    MakeDirectories(kob);
    std::vector<std::string> config = c.config;
    config.insert(config.begin(), "WRITEMSG");
    kob.WriteConfig(config);
    const RunResult run = kob.Run();
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, kBanner + "\n\n");
    EXPECT_EQ(run.err, c.warning + FatalErr(c.message));
    // No log is open yet, but WRITEMSG has been read.
    EXPECT_EQ(ListDirectory(kob.Path("log")), std::vector<std::string>{});
    EXPECT_EQ(MaskTimes(ReadFile(kob.ProgramDir() + "/KOB.MSG")),
              CrLfLines({kHeader, std::string("  hh:mm:ss  Fehler: ") + c.message}));
  }
}

TEST_F(FrameE2eTest, WithoutWriteMsgAConfigurationErrorReachesOnlyTheScreen) {
  // The same error (2) as in the table above, but with no WRITEMSG line, so the difference in
  // KOB.MSG comes from that switch.
  kob_.WriteConfig(WithoutKeys(ReceiverConfigLines(), {"LOGNAME="}));
  const RunResult run = kob_.Run();
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, FatalOut());
  EXPECT_EQ(run.err, FatalErr("(2) Angabe über LOGNAME fehlt !"));
  EXPECT_FALSE(HasMessageFile());
}

TEST_F(FrameE2eTest, WithoutComspecTheArchiversRunThroughTheSystemShell) {
  // (19) is gone: an unset or empty COMSPEC means /bin/sh, as under cron and
  // systemd. The archiver really runs: its archive gives a diff.
  kob_.WriteConfig(WithoutKeys(ReceiverConfigLines(), {"OS2UNPACKERZIP="},
                               {"OS2UNPACKERZIP=touch QX123456.042; true %A"}));
  WriteFile(kob_.Path("in/QX123456.Z42"), "archive");
  for (const char* comspec : {"unset", "empty"}) {
    SCOPED_TRACE(comspec);
    if (std::string(comspec) == "empty") {
      // prog/kob becomes a wrapper that starts the real kob under the same
      // name with COMSPEC set, but empty.
      const std::string program = kob_.ProgramDir() + "/kob";
      ASSERT_EQ(unlink(program.c_str()), 0);
      WriteFile(program,
                "#!/bin/bash\nexport COMSPEC=\nexec -a \"$0\" " + testing::KobBinary() + " \"$@\"\n");
      ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    }
    testing::EraseIfExists(kob_.Path("in/QX123456.042"));
    const RunResult run = kob_.Run({}, {{"COMSPEC", ""}});
    // The unpacked file was taken up, and refused (it is empty): a problem
    // that lasts, said on standard error by the first run of the day.
    EXPECT_EQ(run.exit_code, 10) << run.out << run.err;
    EXPECT_THAT(run.err, Not(HasSubstr("(19)")));
    EXPECT_THAT(run.out, Not(HasSubstr("(19)")));
    EXPECT_THAT(run.out, HasSubstr("Entpacke QX123456.Z42\n"));
    EXPECT_THAT(run.out + run.err, HasSubstr("QX123456.042 ist kein Diff ! Header-Size: Ist/Soll: 0/41"))
        << run.err;
  }
  EXPECT_THAT(MainLog(), Not(HasSubstr("(19)")));
}

TEST_F(FrameE2eTest, InDebugModeAFatalErrorOfTheRunFollowsDebugMode) {
  // A missing INPATH directory is found after the log has been opened, unlike the errors (2) to
  // (10), so the order of the lines in the log can be checked. There is no MYOWN here, so MAKE
  // does not choose the MAKE mode.
  kob_.WriteConfig(WithoutKeys(ReceiverConfigLines(), {"INPATH="}, {"DEBUG", "WRITEMSG", "INPATH=nodir"}));
  const RunResult run = kob_.Run({"MAKE"});
  const std::string line = "Fehler: Verzeichnis \"nodir\" aus INPATH existiert nicht !";
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, kBanner + "\n\n");  // "Debug-Mode" is not shown
  EXPECT_EQ(run.err, line + "\n");
  // The log marks an error line with "?" where other lines have a blank. KOB.MSG takes over the
  // error without that mark and leaves the Debug-Mode line out.
  EXPECT_EQ(MainLog(), CrLfLines({kHeader, "  hh:mm:ss  Debug-Mode", "? hh:mm:ss  " + line}));
  EXPECT_EQ(MessageFile(), CrLfLines({kHeader, "  hh:mm:ss  " + line}));
}

TEST_F(FrameE2eTest, AnExistingMainLogGetsAnEmptyLineAndTheHeaderOfEachRun) {
  // A run that fails early on a missing directory writes a short log of known content, here a
  // header and one line, which makes it easy to see what the second run adds.
  kob_.WriteConfig(WithoutKeys(ReceiverConfigLines(), {"INPATH="}, {"INPATH=nodir"}));
  const std::string line = "? hh:mm:ss  Fehler: Verzeichnis \"nodir\" aus INPATH existiert nicht !";
  // The log after the second run is the first log plus an empty line, a header and the error, so a
  // first run that ended otherwise would make the rest meaningless.
  ASSERT_EQ(kob_.Run().exit_code, 1);
  EXPECT_EQ(MainLog(), CrLfLines({kHeader, line}));
  ASSERT_EQ(kob_.Run().exit_code, 1);
  EXPECT_EQ(MainLog(), CrLfLines({kHeader, line, "", kHeader, line}));
}

TEST_F(FrameE2eTest, AMainLogThatCannotBeOpenedStopsTheRun) {
  // The log's directory is there, but the log cannot be created in it.
  testing::MakeDirectory(kob_.Path("log/kob.log"));
  kob_.WriteConfig(WithoutKeys(ReceiverConfigLines(), {"LOGNAME="}, {"WRITEMSG", "LOGNAME=log/kob.log/"}));
  const RunResult run = kob_.Run();
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, kBanner + "\n");
  EXPECT_EQ(run.err, "Kann Logfile log/kob.log nicht öffnen ! (#5: Zugriff auf Datei verweigert)\n");
  EXPECT_FALSE(HasMessageFile());
}

TEST_F(FrameE2eTest, AFatalErrorIsShownLoggedAndWrittenToTheMessageFile) {
  // The configuration is complete, so the checks (2) to (10) pass and the log is open when the
  // missing list stops the run. That is why this error reaches the log as well as the screen and
  // KOB.MSG.
  kob_.WriteConfig(WithoutKeys(SenderConfigLines("MISSING.LST"), {}, {"WRITEMSG"}));
  const RunResult run = kob_.Run({"MAKE"});
  const std::string line = "Fehler: (12) lists/MISSING.LST kann nicht geöffnet werden !";
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, kBanner + "\n\n");
  EXPECT_EQ(run.err, line + "\n");
  EXPECT_EQ(MainLog(), CrLfLines({kHeader, "? hh:mm:ss  " + line}));
  EXPECT_EQ(MessageFile(), CrLfLines({kHeader, "  hh:mm:ss  " + line}));
}

// The eight capital hexadecimal digits of an error address that `text` shows
// between `before` and `after`, or "" when it shows something else.
std::string ErrorAddressIn(const std::string& text, const std::string& before, const std::string& after) {
  // The size is compared first because compare throws when its position lies behind the end of the
  // text. With "ErrorAddr: " before and a line feed after, the text must have exactly 11 + 8 + 1 =
  // 20 characters.
  if (text.size() != before.size() + 8 + after.size() || text.rfind(before, 0) != 0 ||
      text.compare(before.size() + 8, std::string::npos, after) != 0) {
    return "";
  }
  const std::string address = text.substr(before.size(), 8);
  // Lower-case digits count as a wrong form and give "", the value that the callers test for.
  return address.find_first_not_of("0123456789ABCDEF") == std::string::npos ? address : "";
}

// The address in the screen lines of a run-time error report after the
// banner, whose last line names `file`.
std::string ReportAddress(const std::string& screen, const std::string& error, const std::string& file) {
  return ErrorAddressIn(screen,
                        kBanner +
                            "Runtime error:\n"
                            "  Programversion: KOB V1.73 für OS2\n"
                            "  Error:          " +
                            error + "\n   ErrorAddr: ",
                        "\n  Datei:          " + file + "\n");
}

TEST_F(FrameE2eTest, ARuntimeErrorIsReportedAndEndsWithItsNumber) {
  // KOB.DAT shorter than its 4-byte record cannot be read: error 100.
  kob_.WriteConfig(SenderConfigLines("MISSING.LST"));
  WriteFile(kob_.ProgramDir() + "/KOB.DAT", "\x01\x02");
  const RunResult run = kob_.Run({"MAKE"});
  EXPECT_EQ(run.exit_code, 100);
  EXPECT_EQ(run.out, kBanner);
  const std::string kob_dat = kob_.ProgramDir() + "/KOB.DAT";
  const std::string address =
      ReportAddress(kBanner + run.err, "#100: Lesefehler von Diskette/Platte", kob_dat);
  ASSERT_NE(address, "") << run.err;
  const std::string line =
      "Fehler: #100: Lesefehler von Diskette/Platte   ErrorAddr: " + address + "   Datei: " + kob_dat;
  EXPECT_EQ(MainLog(), CrLfLines({kHeader, "? hh:mm:ss  " + line}));
  EXPECT_EQ(MessageFile(), CrLfLines({kHeader, "  hh:mm:ss  " + line}));  // without WRITEMSG
}

// A file that is there but may not be opened (left behind by a run as root,
// say) is named in the report, on the screen, in the log and in KOB.MSG.
TEST_F(FrameE2eTest, AFileThatCannotBeOpenedIsNamedInTheReport) {
  kob_.WriteConfig(SenderConfigLines("MISSING.LST"));
  const std::string kob_dat = kob_.ProgramDir() + "/KOB.DAT";
  WriteFile(kob_dat, testing::KobDat(1));
  ASSERT_EQ(chmod(kob_dat.c_str(), 0), 0);
  if (testing::ReadableWithoutOverride(kob_dat))
    GTEST_SKIP() << "root's permission override cannot be dropped";
  testing::Launch launch = testing::LaunchOf(kob_, {"MAKE"});
  launch.without_permission_override = true;
  const testing::KobProcess::Result run = testing::KobProcess(launch).Finish();
  EXPECT_EQ(run.exit_code, 5);
  const std::string address = ReportAddress(run.screen, "#5: Zugriff auf Datei verweigert", kob_dat);
  ASSERT_NE(address, "") << run.screen;
  const std::string line =
      "Fehler: #5: Zugriff auf Datei verweigert   ErrorAddr: " + address + "   Datei: " + kob_dat;
  EXPECT_EQ(MainLog(), CrLfLines({kHeader, "? hh:mm:ss  " + line}));
  EXPECT_EQ(MessageFile(), CrLfLines({kHeader, "  hh:mm:ss  " + line}));
}

TEST_F(FrameE2eTest, AReadErrorInTheConfigurationIsARuntimeError) {
  // /proc/self/mem opens, but reading it from offset 0 fails with EIO.
  ASSERT_EQ(symlink("/proc/self/mem", (kob_.ProgramDir() + "/KOB.CFG").c_str()), 0);
  const RunResult run = kob_.Run();
  EXPECT_EQ(run.exit_code, 100);
  const std::string config = kob_.ProgramDir() + "/KOB.CFG";
  const std::string address =
      ReportAddress(kBanner + run.err, "#100: Lesefehler von Diskette/Platte", config);
  ASSERT_NE(address, "") << run.err;
  EXPECT_EQ(MessageFile(), CrLfLines({kHeader,
                                      "  hh:mm:ss  Fehler: #100: Lesefehler von Diskette/Platte   "
                                      "ErrorAddr: " +
                                          address + "   Datei: " + config}));
  EXPECT_EQ(ListDirectory(kob_.Path("log")), std::vector<std::string>{});
}

TEST_F(FrameE2eTest, AClosedScreenIsARuntimeErrorThatSparesTheMessageFile) {
  // prog/kob becomes a wrapper that starts the real kob under the same name
  // with its standard output closed.
  const std::string program = kob_.ProgramDir() + "/kob";
  ASSERT_EQ(unlink(program.c_str()), 0);
  // ">&-" closes descriptor 1 before the real program starts, and exec -a passes the wrapper's own
  // path on as the program name.
  WriteFile(program, "#!/bin/bash\nexec -a \"$0\" " + testing::KobBinary() + " \"$@\" >&-\n");
  ASSERT_EQ(chmod(program.c_str(), 0755), 0);
  kob_.WriteConfig(ReceiverConfigLines());
  const RunResult run = kob_.Run();
  EXPECT_EQ(run.exit_code, 6);  // the banner cannot be written
  // No address is at hand to compare with, so just the form of the report is checked: the fixed
  // text around eight hexadecimal digits.
  EXPECT_NE(
      ErrorAddressIn(MessageFile(),
                     kHeader + "\r\n  hh:mm:ss  Fehler: #6: Ungültiges Datei-Handle   ErrorAddr: ", "\r\n"),
      "")
      << MessageFile();
}

TEST_F(FrameE2eTest, HelpAndVersionNeedNoConfiguration) {
  for (const char* option : {"--help", "-h"}) {
    SCOPED_TRACE(option);
    const RunResult run = kob_.Run({option});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_THAT(run.out, StartsWith("Aufruf: kob [-C Verzeichnis] [--check | --status] [MAKE [Tage]]\n"));
    EXPECT_THAT(run.out, Not(HasSubstr("Fehler")));
  }
  const RunResult run = kob_.Run({"--version"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "KOB - Tamvoro V1.73\n");
  EXPECT_EQ(ListDirectory(kob_.ProgramDir()), std::vector<std::string>{"kob"});
}

TEST_F(FrameE2eTest, MakeIsChosenOnlyWithMyOwnAndTheWordMake) {
  // The sender's own list is missing: the MAKE run stops with (12), the update
  // run does not look at it.
  struct Case {
    const char* name;
    std::vector<std::string> config;
    std::vector<std::string> args;
    bool make;
  };
  const Case cases[] = {
      {"MAKE", SenderConfigLines("MISSING.LST"), {"MAKE"}, true},
      {"make", SenderConfigLines("MISSING.LST"), {"make"}, true},
      {"MaKe with interval", SenderConfigLines("MISSING.LST"), {"MaKe", "7"}, true},
      {"MAKEX", SenderConfigLines("MISSING.LST"), {"MAKEX"}, false},
      {"MAK", SenderConfigLines("MISSING.LST"), {"MAK"}, false},
      {"no argument", SenderConfigLines("MISSING.LST"), {}, false},
      {"another word", SenderConfigLines("MISSING.LST"), {"UPDATE"}, false},
      {"MAKE without MYOWN", ReceiverConfigLines(), {"MAKE"}, false},
  };
  const std::string make_error = FatalErr("(12) lists/MISSING.LST kann nicht geöffnet werden !");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KobSetup kob;
    MakeDirectories(kob);
    kob.WriteConfig(c.config);
    const RunResult run = kob.Run(c.args);
    const std::string log = ReadFile(kob.Path("log/kob.log"));
    if (c.make) {
      EXPECT_EQ(run.exit_code, 1);
      EXPECT_EQ(run.out, FatalOut());
      EXPECT_EQ(run.err, make_error);
      EXPECT_THAT(log, Not(HasSubstr("Aktualisiere Filelisten")));
    } else {
      EXPECT_EQ(run.exit_code, 0);
      EXPECT_THAT(run.out, Not(HasSubstr("(12)")));
      EXPECT_THAT(log, HasSubstr("  Aktualisiere Filelisten\r\n"));
    }
  }
}

}  // namespace
}  // namespace kob
