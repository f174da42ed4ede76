/*
 * Tests the two ways a run ends in an error. FatalError reports a message and leaves by throwing
 * frame::OrderlyStop, while RuntimeErrorReport writes a numbered error and returns the exit code.
 * Both use the open log and the screen; FatalError touches the message file only with WriteMsg,
 * RuntimeErrorReport without it too. The tests capture the screen output of the call and then
 * compare whole files, which works because the times in them are masked as hh:mm:ss.
 */
#include "log/fatal_error.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "frame/config.h"
#include "frame/errors.h"
#include "log/log.h"
#include "log/message_file.h"
#include "platform/console.h"
#include "platform/error_number.h"
#include "platform/process.h"
#include "test_util.h"

namespace kob::log {
namespace {

using testing::CrLfLines, testing::Exists, testing::MaskTimes, testing::ReadFile, testing::ScopedTempDir,
    testing::Shown, testing::ShownBy, testing::ShownOnBoth;

const std::string& kHeader = kob::testing::kMaskedRunHeader;

class FatalErrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_.ProgramDir = dir_.path();
    settings_.LogName = dir_.Path("kob.log");
    settings_.LogDir = dir_.path() + "/";
    // Tests change settings_ after this call and count on the change taking effect, for example
    // WriteMsg just before Fatal.
    UseSettings(settings_);
  }
  void TearDown() override { CloseAllQuietly(); }

  // Calls FatalError(message, io_result) and returns the exit code it stops
  // with.
  int Fatal(const std::string& message, int io_result = platform::kOk) {
    // No return follows the try block: the helper relies on FatalError leaving by an exception.
    // One that is not an OrderlyStop passes through and fails the test.
    try {
      FatalError(message, io_result);
    } catch (const frame::OrderlyStop& stop) {
      return stop.exit_code;
    }
  }

  std::string MainLog() const { return MaskTimes(ReadFile(settings_.LogName)); }
  std::string MessageFile() const { return MaskTimes(ReadFile(dir_.Path("KOB.MSG"))); }

  ScopedTempDir dir_;
  frame::Settings settings_;
};

const std::string kMessage = "(12) lists/FILES.BBS kann nicht geöffnet werden !";
const std::string kErrorLine = "Fehler: " + kMessage;

TEST_F(FatalErrorTest, ReportsInThreePlacesAndStopsWithExitCodeOne) {
  settings_.WriteMsg = true;
  OpenMainLog();
  int code = 0;
  const Shown shown = ShownOnBoth([&] { code = Fatal(kMessage); });
  EXPECT_EQ(code, frame::kFailureExitCode);
  // The error line on standard error, the empty lines around it on standard
  // output: a terminal shows them as one block.
  EXPECT_EQ(shown.out, "\n\n");
  EXPECT_EQ(shown.err, kErrorLine + "\n");
  EXPECT_EQ(MainLog(), CrLfLines({kHeader, "? hh:mm:ss  " + kErrorLine}));
  EXPECT_EQ(MessageFile(), CrLfLines({kHeader, "  hh:mm:ss  " + kErrorLine}));
  // Every file was closed: nothing more reaches them.
  LogLine(' ', "after the stop", Echo::kNo);
  EXPECT_EQ(MainLog(), CrLfLines({kHeader, "? hh:mm:ss  " + kErrorLine}));
}

// After a stop signal whatever fails failed because the run was being
// stopped: every report names the signal instead, in the same three places.
// (In a child: the signal is the process's for good.)
TEST_F(FatalErrorTest, AfterAStopSignalEveryReportNamesTheSignal) {
  settings_.WriteMsg = true;
  const std::string line = "Fehler: Abbruch durch Signal SIGHUP !";
  // Expectations that fail in the child would not reach the parent, so the checks are folded into
  // its exit status: 0 only if all hold. The disk write error must come back as 1 instead of its
  // own number 101, and neither #101 nor the (12) of kMessage may appear in the log, since the
  // signal's line replaces the report's own text.
  EXPECT_EXIT(
      {
        platform::InitProcess();
        OpenMainLog();
        raise(SIGHUP);
        int code = 0;
        const testing::Shown shown =
            testing::ShownOnBoth([&] { code = Fatal(kMessage, platform::kDiskReadError); });
        const bool fatal_ok = code == 1 && shown.out == "\n\n" && shown.err == line + "\n";
        OpenMainLog();
        const int report = RuntimeErrorReport({platform::kDiskWriteError, 0x12345678});
        const int direct = SignalStopReport(SIGHUP);
        const std::string log = MainLog();
        const bool logged = log.find("? hh:mm:ss  " + line) != std::string::npos &&
                            log.find("#101") == std::string::npos && log.find("(12)") == std::string::npos;
        const bool message_file = MessageFile().find("  hh:mm:ss  " + line) != std::string::npos;
        _exit(fatal_ok && report == 1 && direct == 1 && logged && message_file ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(FatalErrorTest, WithoutWriteMsgTheMessageFileIsNotTouched) {
  OpenMainLog();
  int code = 0;
  ShownBy([&] { code = Fatal(kMessage); });
  EXPECT_EQ(code, 1);
  EXPECT_EQ(MainLog(), CrLfLines({kHeader, "? hh:mm:ss  " + kErrorLine}));
  EXPECT_FALSE(Exists(dir_.Path("KOB.MSG")));
}

TEST_F(FatalErrorTest, BeforeTheMainLogIsOpenItReachesScreenAndMessageFile) {
  settings_.WriteMsg = true;
  int code = 0;
  const Shown shown = ShownOnBoth([&] { code = Fatal("(3) Angabe über INPATH fehlt !"); });
  EXPECT_EQ(code, 1);
  EXPECT_EQ(shown.out, "\n\n");
  EXPECT_EQ(shown.err, "Fehler: (3) Angabe über INPATH fehlt !\n");
  // Reporting does not open a main log by itself, even though LogName is set.
  EXPECT_FALSE(Exists(settings_.LogName));
  EXPECT_EQ(MessageFile(), CrLfLines({kHeader, "  hh:mm:ss  Fehler: (3) Angabe über INPATH fehlt !"}));
}

TEST_F(FatalErrorTest, ShowsTheIoResultOnlyInDebugModeAfterAFailedCheck) {
  struct Case {
    bool debug;
    int io_result;
    const char* suffix;
  };
  // The suffix needs both conditions: debug mode and a result other than kOk. The negative result
  // shows that the number is printed with its sign.
  const Case cases[] = {
      {true, platform::kFileNotFound, " IOResult: 2"},
      {true, -5, " IOResult: -5"},
      {true, platform::kOk, ""},
      {false, platform::kFileNotFound, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "debug " << c.debug << ", result " << c.io_result);
    settings_.Debug = c.debug;
    settings_.WriteMsg = true;
    // Emptied files give each case a fresh start. As they exist, even with nothing in them, the
    // run header is preceded by an empty line, which is the empty string at the head of the
    // expected lists.
    kob::testing::WriteFile(settings_.LogName, "");
    kob::testing::WriteFile(dir_.Path("KOB.MSG"), "");
    OpenMainLog();
    int code = 0;
    const Shown shown = ShownOnBoth([&] { code = Fatal(kMessage, c.io_result); });
    EXPECT_EQ(code, 1);
    const std::string line = kErrorLine + c.suffix;
    EXPECT_EQ(shown.err, line + "\n");
    EXPECT_EQ(MainLog(), CrLfLines({"", kHeader, "? hh:mm:ss  " + line}));
    EXPECT_EQ(MessageFile(), CrLfLines({"", kHeader, "  hh:mm:ss  " + line}));
  }
}

TEST_F(FatalErrorTest, GoesToTheOpenListLogOnlyWithLogStyleOneForEach) {
  settings_.LogOneForEach = true;
  OpenMainLog();
  OpenListLog("QX123456");
  int code = 0;
  ShownBy([&] { code = Fatal("(30) damaged"); });
  EXPECT_EQ(code, 1);
  EXPECT_EQ(MainLog(), CrLfLines({kHeader}));
  EXPECT_EQ(MaskTimes(ReadFile(dir_.Path("QX123456.LOG"))),
            CrLfLines({kHeader, "? hh:mm:ss  Fehler: (30) damaged"}));
  EXPECT_TRUE(Exists(dir_.Path("QX123456.$$$")));  // semaphores stay after a stop
}

TEST_F(FatalErrorTest, AnUnopenableMessageFileStopsAfterLogAndScreen) {
  settings_.WriteMsg = true;
  // KOB.MSG is looked for in ProgramDir, so a missing directory makes it impossible to open.
  // LogName still points into dir_, which lets the main log work.
  settings_.ProgramDir = dir_.Path("missing");
  OpenMainLog();
  int code = 0;
  const Shown shown = ShownOnBoth([&] { code = Fatal(kMessage); });
  EXPECT_EQ(code, 1);
  // The error line comes first and the complaint about the message file second, so the original
  // cause is not lost when the last step fails.
  EXPECT_EQ(shown.err, kErrorLine + "\nKann MsgFile " + dir_.Path("missing") +
                           "/KOB.MSG nicht öffnen ! (#2: Datei nicht gefunden)\n");
  EXPECT_EQ(shown.out, "\n\n");
  EXPECT_EQ(MainLog(), CrLfLines({kHeader, "? hh:mm:ss  " + kErrorLine}));
}

TEST_F(FatalErrorTest, RuntimeErrorReportWritesLogMessageFileAndScreen) {
  OpenMainLog();  // WRITEMSG is off: the message file is written all the same
  int code = 0;
  // The error number itself is the return value, here 103, and the address is printed as eight
  // hexadecimal digits with leading zeros: 0x00A0BEEF gives 00A0BEEF, and 0 gives 00000000 in a
  // later test.
  const Shown shown = ShownOnBoth([&] { code = RuntimeErrorReport({platform::kFileNotOpen, 0x00A0BEEFu}); });
  EXPECT_EQ(code, 103);
  const std::string line = "Fehler: #103: Datei nicht geöffnet   ErrorAddr: 00A0BEEF";
  EXPECT_EQ(shown.out, "");
  EXPECT_EQ(shown.err,
            "Runtime error:\n"
            "  Programversion: KOB V1.73 für OS2\n"
            "  Error:          #103: Datei nicht geöffnet\n"
            "   ErrorAddr: 00A0BEEF\n");
  EXPECT_EQ(MainLog(), CrLfLines({kHeader, "? hh:mm:ss  " + line}));
  EXPECT_EQ(MessageFile(), CrLfLines({kHeader, "  hh:mm:ss  " + line}));
  LogLine(' ', "after the report", Echo::kNo);  // every file was closed
  EXPECT_EQ(MainLog(), CrLfLines({kHeader, "? hh:mm:ss  " + line}));
}

TEST_F(FatalErrorTest, RuntimeErrorReportEndsAnOpenScreenLineFirst) {
  OpenMainLog();
  int write_result = -1;
  int code = 0;
  const Shown shown = ShownOnBoth([&] {
    write_result = platform::Screen::Standard().Write("Erstelle Diff-File QX123456.042 ...");
    code = RuntimeErrorReport({platform::kDiskReadError, 0});
  });
  EXPECT_EQ(write_result, platform::kOk);
  EXPECT_EQ(code, 100);
  // Without an open line this report leaves standard output empty; the single line end here closes
  // the unfinished progress text before the report appears on standard error.
  EXPECT_EQ(shown.out, "Erstelle Diff-File QX123456.042 ...\n");
  EXPECT_EQ(shown.err.substr(0, 15), "Runtime error:\n");
}

TEST_F(FatalErrorTest, RuntimeErrorReportGoesToTheOpenListLog) {
  settings_.LogOneForEach = true;
  OpenMainLog();
  OpenListLog("QX123456");
  int code = 0;
  // 258 is returned whole and keeps its number in the report, though its text is the one other
  // tests show for #2.
  ShownBy([&] { code = RuntimeErrorReport({258, 0}); });
  EXPECT_EQ(code, 258);
  const std::string line = "Fehler: #258: Datei nicht gefunden   ErrorAddr: 00000000";
  EXPECT_EQ(MaskTimes(ReadFile(dir_.Path("QX123456.LOG"))), CrLfLines({kHeader, "? hh:mm:ss  " + line}));
  EXPECT_EQ(MainLog(), CrLfLines({kHeader}));
  EXPECT_EQ(MessageFile(), CrLfLines({kHeader, "  hh:mm:ss  " + line}));
}

TEST_F(FatalErrorTest, RuntimeErrorReportWithoutAnyLogStillWritesTheMessageFile) {
  int code = 0;
  const Shown shown = ShownOnBoth([&] {
    code = RuntimeErrorReport({platform::kDiskWriteError, 0x12345678u});
  });
  EXPECT_EQ(code, 101);
  EXPECT_EQ(MessageFile(),
            CrLfLines({kHeader,
                       "  hh:mm:ss  Fehler: #101: Schreibfehler auf Diskette/Platte   ErrorAddr: 12345678"}));
  EXPECT_EQ(shown.err.substr(0, 15), "Runtime error:\n");
}

// The program directory may be on the full disk that is being reported.
TEST_F(FatalErrorTest, RuntimeErrorReportGoesOnWhenTheMessageFileCannotBeOpened) {
  settings_.ProgramDir = dir_.Path("missing");
  OpenMainLog();
  int code = 0;
  // The failure of the message file changes neither the result, still 103, nor the block on the
  // screen: the complaint is simply printed before it.
  const Shown shown = ShownOnBoth([&] { code = RuntimeErrorReport({platform::kFileNotOpen, 0}); });
  EXPECT_EQ(code, platform::kFileNotOpen);
  EXPECT_EQ(shown.out, "\n");
  EXPECT_EQ(shown.err,
            "Kann MsgFile " + dir_.Path("missing") +
                "/KOB.MSG nicht öffnen ! (#2: Datei nicht gefunden)\n"
                "Runtime error:\n  Programversion: KOB V1.73 für OS2\n  Error:          #103: Datei "
                "nicht geöffnet\n"
                "   ErrorAddr: 00000000\n");
  EXPECT_EQ(MainLog(),
            CrLfLines({kHeader, "? hh:mm:ss  Fehler: #103: Datei nicht geöffnet   ErrorAddr: 00000000"}));
}

TEST_F(FatalErrorTest, AFailureWhileReportingEndsWithItsOwnNumber) {
  OpenMainLog();
  // Let the log reach its size limit, so that the report's own line fails.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Only the soft limit is lowered, so the saved value can be put back without special rights.
  rlimit limit = saved;
  // Set to the log's present size, the limit lets the file be read but makes the next appended
  // byte fail. SIGXFSZ is ignored because its default action would kill the process before the
  // write could return an error.
  limit.rlim_cur = ReadFile(settings_.LogName).size();
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  int exit_code = 0;
  const Shown shown = ShownOnBoth([&] { exit_code = RuntimeErrorReport({platform::kFileNotOpen, 0}); });
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, SIG_DFL);
  // The result is the log's write error, 101, and no longer the reported 103. The log is written
  // first, and its failure ends the report before the message file and the screen get anything.
  EXPECT_EQ(exit_code, platform::kDiskWriteError);
  EXPECT_EQ(shown.out + shown.err, "");
  EXPECT_FALSE(Exists(dir_.Path("KOB.MSG")));
}

}  // namespace
}  // namespace kob::log
