/*
 * Checks which bytes reach KOB.MSG and how the run stops when that file cannot be opened. The
 * fixture points the settings at a temporary directory of the test's own. The tests that expect
 * text write through WriteMessage, call CloseMessageFile and then compare the whole file, with the
 * clock times masked. TearDown closes what a test left open.
 */
#include "log/message_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "frame/config.h"
#include "frame/errors.h"
#include "log/log.h"
#include "test_util.h"

namespace kob::log {
namespace {

using testing::CrLfLines, testing::Exists, testing::MaskTimes, testing::ReadFile, testing::ScopedTempDir,
    testing::WriteFile;

const std::string& kHeader = kob::testing::kMaskedRunHeader;

class MessageFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_.ProgramDir = dir_.path();
    settings_.LogName = dir_.Path("kob.log");
    UseSettings(settings_);
  }
  void TearDown() override { CloseAllQuietly(); }

  std::string MessageFile() const { return MaskTimes(ReadFile(dir_.Path("KOB.MSG"))); }

  ScopedTempDir dir_;
  frame::Settings settings_;
};

TEST_F(MessageFileTest, IsCreatedOnlyByTheFirstMessage) {
  // With no message written, closing must not create the file.
  CloseMessageFile();
  EXPECT_FALSE(Exists(dir_.Path("KOB.MSG")));
  WriteMessage("QX123456.042: Bezugsliste fehlt !");
  WriteMessage("QX123456.043: Andere Diffs fehlen !");
  CloseMessageFile();
  EXPECT_EQ(MessageFile(), CrLfLines({kHeader, "  hh:mm:ss  QX123456.042: Bezugsliste fehlt !",
                                      "  hh:mm:ss  QX123456.043: Andere Diffs fehlen !"}));
}

TEST_F(MessageFileTest, AnExistingFileGetsOneBlockPerRun) {
  WriteFile(dir_.Path("KOB.MSG"), "earlier\r\n");
  WriteMessage("first");
  WriteMessage("second");
  CloseMessageFile();
  // The second close must add nothing: one block is expected.
  CloseMessageFile();
  EXPECT_EQ(MessageFile(), CrLfLines({"earlier", "", kHeader, "  hh:mm:ss  first", "  hh:mm:ss  second"}));
}

TEST_F(MessageFileTest, ALongMessageIsCutTo255Characters) {
  std::string text;
  for (int i = 0; i < 250; ++i) text += "ü";
  WriteMessage(text);
  CloseMessageFile();
  std::string cut;
  // The time and its margins take 12 characters, and 12 + 243 = 255. Characters count, not bytes:
  // an ü is two bytes in UTF-8.
  for (int i = 0; i < 243; ++i) cut += "ü";
  EXPECT_EQ(MessageFile(), CrLfLines({kHeader, "  hh:mm:ss  " + cut}));
}

TEST_F(MessageFileTest, WithoutADirectoryItLiesInTheCurrentDirectory) {
  settings_.ProgramDir = ".";
  char saved[4096];
  // The current directory belongs to the whole process, so it is put back before the checks.
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  WriteMessage("here");
  CloseMessageFile();
  ASSERT_EQ(chdir(saved), 0);
  EXPECT_EQ(MessageFile(), CrLfLines({kHeader, "  hh:mm:ss  here"}));
}

TEST_F(MessageFileTest, AFileThatCannotBeOpenedStopsTheRunAndClosesTheLogs) {
  // Set after SetUp handed settings_ over; the error text must name this later path.
  settings_.ProgramDir = dir_.Path("missing");
  OpenMainLog();
  // No exit code expected here, so a missing OrderlyStop shows.
  int code = -1;
  const kob::testing::Shown shown = kob::testing::ShownOnBoth([&] {
    try {
      WriteMessage("Fehler: (25) Kann Datei in/QX123456.042 nicht öffnen !");
    } catch (const frame::OrderlyStop& stop) {
      code = stop.exit_code;
    }
  });
  EXPECT_EQ(code, 1);
  EXPECT_EQ(shown.err,
            "Kann MsgFile " + dir_.Path("missing") + "/KOB.MSG nicht öffnen ! (#2: Datei nicht gefunden)\n");
  EXPECT_EQ(shown.out, "\n");
  // The logs are closed by now, so this line must not reach the file.
  LogLine(' ', "after the stop", Echo::kNo);
  EXPECT_EQ(MaskTimes(ReadFile(settings_.LogName)), CrLfLines({kHeader}));
}

}  // namespace
}  // namespace kob::log
