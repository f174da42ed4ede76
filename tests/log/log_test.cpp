/*
 * Exercises the main log, the logs kept per list and their semaphore files. Opening the main log
 * writes a run header, LogLine adds kind, time and text and can echo the text to the screen, and
 * after closing a line goes elsewhere or nowhere. For a list log the .$$$ marker records that the
 * header is already written, so reopening it within a run adds none, until RemoveLogSemaphores
 * erases the markers. Open logs and settings live outside the fixture, hence the closing in
 * TearDown.
 */
#include "log/log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "frame/config.h"
#include "frame/errors.h"
#include "frame/screen.h"
#include "log/message_file.h"
#include "test_util.h"

namespace kob::log {
namespace {

using testing::CrLfLines, testing::Exists, testing::MaskTimes, testing::ReadFile, testing::ScopedTempDir,
    testing::Shown, testing::ShownBy, testing::ShownOnBoth, testing::WriteFile;

const std::string& kHeader = kob::testing::kMaskedRunHeader;

// Makes an existing file impossible to open for writing, for root too (by
// the immutable attribute), and undoes it at the end.
class UnwritableFile {
 public:
  explicit UnwritableFile(std::string path) : path_(std::move(path)) {
    chmod(path_.c_str(), 0444);
    SetImmutable(true);
  }
  ~UnwritableFile() {
    // The attribute goes first: while a file is immutable its mode cannot be changed, and it could
    // not be deleted with its directory either.
    SetImmutable(false);
    chmod(path_.c_str(), 0644);
  }
  // Tries a real open for appending, because a file system may not support the attribute, and root
  // would then still get in.
  bool effective() const {
    const int fd = open(path_.c_str(), O_WRONLY | O_APPEND);
    if (fd >= 0) close(fd);
    return fd < 0;
  }

 private:
  void SetImmutable(bool on) const {
    // Changing this attribute takes a privilege that an ordinary user lacks, and for such a user
    // the file mode set by the constructor is enough.
    if (geteuid() != 0) return;
    const int fd = open(path_.c_str(), O_RDONLY);
    if (fd < 0) return;
    int flags = 0;
    // Reads the flags before writing them so that other attributes of the file are kept.
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      (void)ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    close(fd);
  }
  std::string path_;
};

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_.ProgramDir = dir_.path();
    settings_.LogName = dir_.Path("kob.log");
    // LogDir goes straight before the file name, hence the slash at its end.
    settings_.LogDir = dir_.path() + "/";
    UseSettings(settings_);
  }
  void TearDown() override { CloseAllQuietly(); }

  std::string MainLog() const { return MaskTimes(ReadFile(settings_.LogName)); }
  std::string ListLog() const { return MaskTimes(ReadFile(dir_.Path("QX123456.LOG"))); }
  std::string Semaphore() const { return dir_.Path("QX123456.$$$"); }

  // Runs `body` and returns the exit code of the orderly stop it makes, or
  // -1 when it returns.
  template <typename Body>
  static int StopCode(Body body) {
    try {
      body();
    } catch (const frame::OrderlyStop& stop) {
      return stop.exit_code;
    }
    return -1;
  }

  ScopedTempDir dir_;
  frame::Settings settings_;
};

TEST_F(LogTest, TimeStampAndRunHeaderHaveTheirFixedLayout) {
  EXPECT_EQ(MaskTimes(TimeStamp()), "hh:mm:ss  ");
  EXPECT_EQ(MaskTimes(RunHeaderLine()), kHeader);
}

TEST_F(LogTest, ANewMainLogBeginsWithTheRunHeader) {
  OpenMainLog();
  LogLine(' ', "Aktualisiere Filelisten", Echo::kNo);
  CloseMainLog();
  EXPECT_EQ(MainLog(), CrLfLines({kHeader, "  hh:mm:ss  Aktualisiere Filelisten"}));
}

TEST_F(LogTest, AnExistingMainLogGetsAnEmptyLineAndTheRunHeader) {
  WriteFile(settings_.LogName, "last run\r\n");
  OpenMainLog();
  CloseMainLog();
  CloseMainLog();  // closing again does nothing
  EXPECT_EQ(MainLog(), CrLfLines({"last run", "", kHeader}));
}

TEST_F(LogTest, AMainLogThatCannotBeCreatedStopsTheRun) {
  settings_.LogName = dir_.Path("missing/kob.log");
  int code = 0;
  const Shown shown = ShownOnBoth([&] { code = StopCode(OpenMainLog); });
  EXPECT_EQ(code, 1);
  EXPECT_EQ(shown.err, "Kann Logfile " + settings_.LogName + " nicht öffnen ! (#2: Datei nicht gefunden)\n");
  EXPECT_EQ(shown.out, "\n");
  EXPECT_FALSE(Exists(settings_.LogName));
  LogLine(' ', "nowhere", Echo::kNo);  // no log is open
}

TEST_F(LogTest, AnExistingMainLogThatCannotBeAppendedToIsNeverEmptied) {
  WriteFile(settings_.LogName, "history\r\n");
  // A local object, so its destructor makes the file writable again at every way out, the skip
  // included, while dir_ still exists.
  UnwritableFile unwritable(settings_.LogName);
  if (!unwritable.effective()) GTEST_SKIP() << "cannot make a file unwritable here";
  int code = 0;
  const Shown shown = ShownOnBoth([&] { code = StopCode(OpenMainLog); });
  EXPECT_EQ(code, 1);
  // The reason: the file is there, but may not be written.
  EXPECT_EQ(shown.err,
            "Kann Logfile " + settings_.LogName + " nicht öffnen ! (#5: Zugriff auf Datei verweigert)\n");
  EXPECT_EQ(shown.out, "\n");
  EXPECT_EQ(ReadFile(settings_.LogName), "history\r\n");
}

TEST_F(LogTest, LogLinesHaveKindTimeAndTextAndEchoTheTextAlone) {
  OpenMainLog();
  const Shown shown = ShownOnBoth([] {
    LogLine(' ', "Aktualisiere Filelisten", Echo::kNo);
    LogLine('?', "Fehler: (25) Kann Datei in/QX123456.042 nicht öffnen !", Echo::kYes);
    LogLine(' ', "D  Ext: 042", Echo::kNo);
    LogLine(' ', "QX123456.042 ist kein Diff ! Header-ID falsch !", Echo::kError);
  });
  // The stream follows from the Echo value and not from the kind: the '?' line lands on standard
  // output, a blank one on standard error.
  EXPECT_EQ(shown.out, "Fehler: (25) Kann Datei in/QX123456.042 nicht öffnen !\n");
  EXPECT_EQ(shown.err, "QX123456.042 ist kein Diff ! Header-ID falsch !\n");
  CloseMainLog();
  const std::string log = ReadFile(settings_.LogName);
  EXPECT_EQ(MaskTimes(log), CrLfLines({kHeader, "  hh:mm:ss  Aktualisiere Filelisten",
                                       "? hh:mm:ss  Fehler: (25) Kann Datei in/QX123456.042 nicht öffnen !",
                                       "  hh:mm:ss  D  Ext: 042",
                                       "  hh:mm:ss  QX123456.042 ist kein Diff ! Header-ID falsch !"}));
}

TEST_F(LogTest, AnErrorLineEndsTheLineThatIsOpenOnStandardOutput) {
  OpenMainLog();
  const Shown shown = ShownOnBoth([] {
    frame::ScreenWrite("Bearbeite: QX123456.042 ...   10% ");
    LogLine('?', "QX123456.042: Fehler im Diff ! Einfügetext kürzer als angegeben", Echo::kError);
    frame::ScreenLine("Untersuche: QX123456.043");
  });
  // The open line is written in its final state before the error line.
  EXPECT_EQ(shown.out, "Bearbeite: QX123456.042 ...   10% \nUntersuche: QX123456.043\n");
  EXPECT_EQ(shown.err, "QX123456.042: Fehler im Diff ! Einfügetext kürzer als angegeben\n");
}

TEST_F(LogTest, ALongLineIsCutTo255CharactersButShownWhole) {
  // Kind, blank, eight characters of time and two blanks make 12, which leaves 243 of 255 for the
  // text: 250 are cut by 7, while 243 fit exactly. The umlauts, two bytes each in UTF-8, show that
  // characters are counted and not bytes.
  const std::string ascii(250, 'x');
  std::string umlauts;
  for (int i = 0; i < 250; ++i) umlauts += "ä";
  OpenMainLog();
  const std::string shown = ShownBy([&] {
    LogLine(' ', ascii, Echo::kYes);
    LogLine(' ', umlauts, Echo::kYes);
    LogLine(' ', std::string(243, 'y'), Echo::kNo);
  });
  CloseMainLog();
  EXPECT_EQ(shown, ascii + "\n" + umlauts + "\n");
  std::string cut_umlauts;
  for (int i = 0; i < 243; ++i) cut_umlauts += "ä";
  EXPECT_EQ(MainLog(), CrLfLines({kHeader, "  hh:mm:ss  " + std::string(243, 'x'),
                                  "  hh:mm:ss  " + cut_umlauts, "  hh:mm:ss  " + std::string(243, 'y')}));
}

TEST_F(LogTest, WithoutAnOpenLogALineOnlyReachesTheScreen) {
  const std::string shown =
      ShownBy([] { LogLine('?', "Fehler: (2) Angabe über LOGNAME fehlt !", Echo::kYes); });
  EXPECT_EQ(shown, "Fehler: (2) Angabe über LOGNAME fehlt !\n");
  EXPECT_FALSE(Exists(settings_.LogName));
}

TEST_F(LogTest, AListLogGetsOneHeaderPerRun) {
  settings_.LogOneForEach = true;
  OpenMainLog();
  for (int diff = 1; diff <= 3; ++diff) {
    // At the first pass no list log is open and closing does nothing. The first opening creates
    // log, header and semaphore; the next two find the semaphore and just append.
    CloseListLog();
    OpenListLog("QX123456");
    LogLine(' ', "diff " + std::to_string(diff), Echo::kNo);
  }
  CloseListLog();
  EXPECT_EQ(ListLog(),
            CrLfLines({kHeader, "  hh:mm:ss  diff 1", "  hh:mm:ss  diff 2", "  hh:mm:ss  diff 3"}));
  EXPECT_TRUE(Exists(Semaphore()));
  EXPECT_EQ(ReadFile(Semaphore()), "");
  EXPECT_EQ(MainLog(), CrLfLines({kHeader}));  // nothing went to the main log
}

TEST_F(LogTest, AnExistingListLogWithoutSemaphoreGetsAnEmptyLineAndTheHeader) {
  settings_.LogOneForEach = true;
  WriteFile(dir_.Path("QX123456.LOG"), "older run\r\n");
  OpenListLog("QX123456");
  LogLine(' ', "applied", Echo::kNo);
  CloseListLog();
  EXPECT_EQ(ListLog(), CrLfLines({"older run", "", kHeader, "  hh:mm:ss  applied"}));
  EXPECT_TRUE(Exists(Semaphore()));
}

TEST_F(LogTest, AnExistingListLogWithItsSemaphoreIsAppendedToWithoutHeader) {
  settings_.LogOneForEach = true;
  WriteFile(dir_.Path("QX123456.LOG"), "run that stopped early\r\n");
  // This semaphore is what differs from the test before: its presence, whichever run left it,
  // suppresses the header.
  WriteFile(Semaphore(), "");
  OpenListLog("QX123456");
  LogLine(' ', "applied", Echo::kNo);
  CloseListLog();
  EXPECT_EQ(ListLog(), CrLfLines({"run that stopped early", "  hh:mm:ss  applied"}));
}

TEST_F(LogTest, AMissingListLogWithALeftoverSemaphoreIsCreatedWithTheHeader) {
  settings_.LogOneForEach = true;
  // The semaphore counts only together with its log. With the log gone a new header is needed, and
  // the old marker is replaced, which its emptied contents show.
  WriteFile(Semaphore(), "left over");
  OpenListLog("QX123456");
  CloseListLog();
  EXPECT_EQ(ListLog(), CrLfLines({kHeader}));
  EXPECT_EQ(ReadFile(Semaphore()), "");  // created again
}

TEST_F(LogTest, LinesGoToTheOpenListLogOnlyWithLogStyleOneForEach) {
  OpenMainLog();
  settings_.LogOneForEach = true;
  OpenListLog("QX123456");
  LogLine(' ', "to the list log", Echo::kNo);
  // The setting is looked at for each line, not just on opening: the list log stays open while the
  // next line goes to the main log. After CloseListLog lines fall back to the main log even with
  // the setting on.
  settings_.LogOneForEach = false;
  LogLine(' ', "to the main log", Echo::kNo);
  settings_.LogOneForEach = true;
  CloseListLog();
  LogLine(' ', "after the list log", Echo::kNo);
  CloseMainLog();
  EXPECT_EQ(ListLog(), CrLfLines({kHeader, "  hh:mm:ss  to the list log"}));
  EXPECT_EQ(MainLog(), CrLfLines({kHeader, "  hh:mm:ss  to the main log", "  hh:mm:ss  after the list log"}));
}

TEST_F(LogTest, AnEmptyLogDirMeansTheCurrentDirectory) {
  settings_.LogDir = "";
  settings_.LogOneForEach = true;
  char saved[4096];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  // An empty LogDir leaves bare file names, so the working directory has to be dir_ both while the
  // log is opened and while the semaphores are removed. It belongs to the whole process and must
  // be restored for the tests that follow.
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  OpenListLog("QX123456");
  CloseListLog();
  RemoveLogSemaphores();
  ASSERT_EQ(chdir(saved), 0);
  EXPECT_EQ(ListLog(), CrLfLines({kHeader}));
  EXPECT_FALSE(Exists(Semaphore()));
}

TEST_F(LogTest, AListLogThatCannotBeCreatedStopsTheRun) {
  settings_.LogOneForEach = true;
  settings_.LogDir = dir_.Path("missing/");
  OpenMainLog();
  int code = 0;
  // Without a usable list log the reason goes to the screen alone; the main log, though open, gets
  // no line about it.
  const Shown shown = ShownOnBoth([&] { code = StopCode([] { OpenListLog("QX123456"); }); });
  EXPECT_EQ(code, 1);
  EXPECT_EQ(shown.err, "Kann Logfile " + dir_.Path("missing/QX123456.LOG") +
                           " nicht öffnen ! (#2: Datei nicht gefunden)\n");
  EXPECT_EQ(shown.out, "\n");
  LogLine(' ', "after the stop", Echo::kNo);  // the main log was closed
  EXPECT_EQ(MainLog(), CrLfLines({kHeader}));
}

TEST_F(LogTest, ASemaphoreThatCannotBeCreatedIsAFatalErrorInTheMainLog) {
  settings_.LogOneForEach = true;
  kob::testing::MakeDirectory(Semaphore());  // a directory cannot be created as a file
  OpenMainLog();
  int code = 0;
  const Shown shown = ShownOnBoth([&] { code = StopCode([] { OpenListLog("QX123456"); }); });
  EXPECT_EQ(code, 1);
  const std::string message = "Fehler: Kann Semaphore " + Semaphore() + " nicht anlegen !";
  EXPECT_EQ(shown.err, message + "\n");
  EXPECT_EQ(shown.out, "\n\n");
  // The error goes to the main log although LogOneForEach is on. The list log was created first
  // and already has its header, but it gets no error line.
  EXPECT_EQ(MainLog(), CrLfLines({kHeader, "? hh:mm:ss  " + message}));
  EXPECT_EQ(ListLog(), CrLfLines({kHeader}));
}

TEST_F(LogTest, RemoveLogSemaphoresErasesOnlyTheMarkerFiles) {
  WriteFile(dir_.Path("QX123456.$$$"), "");
  WriteFile(dir_.Path("qx654321.$$$"), "");
  WriteFile(dir_.Path("QX123456.LOG"), "log");
  // RemoveLogSemaphores goes by the .$$$ ending, with upper or lower case letters before it, and
  // by file type: this directory has the ending and stays.
  kob::testing::MakeDirectory(dir_.Path("KEEP.$$$"));
  RemoveLogSemaphores();
  EXPECT_EQ(kob::testing::ListDirectory(dir_.path()), (std::vector<std::string>{"KEEP.$$$", "QX123456.LOG"}));
}

}  // namespace
}  // namespace kob::log
