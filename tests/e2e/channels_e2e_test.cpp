// Which lines go to standard error: fatal errors, the run-time error report,
// diffs and archives that were rejected or could not be unpacked; every
// other line goes to standard output. Under systemd, error lines carry the
// journal's priority prefix.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e_util.h"
#include "list_reference.h"
#include "test_util.h"

namespace kob {
namespace {

using reference::Record, testing::Count, testing::CrLfLines, testing::Diff, testing::HasSubstr,
    testing::kBanner, testing::KobSetup, testing::MakeDirectory, testing::ReceiverConfigLines,
    testing::RunResult, testing::SetFileTime, testing::StartsWith, testing::WithoutKeys, testing::WriteFile;

class ChannelsE2eTest : public ::testing::Test {
 protected:
  ChannelsE2eTest() {
    testing::UseKobTimeZone();
    for (const char* dir : {"in", "lists", "log"}) MakeDirectory(kob_.Path(dir));
  }

  // An update with one diff of each kind: applied, pending, rejected by its
  // header, damaged, and an archive whose archiver fails.
  void PrepareEveryKindOfDiff() const {
    kob_.WriteConfig(WithoutKeys(ReceiverConfigLines(), {"OS2UNPACKERARJ="}, {"OS2UNPACKERARJ=exit 3; %A"}));
    WriteFile(kob_.Path("lists/ONE.LST"), CrLfLines({"A", "B", "C"}));
    SetFileTime(kob_.Path("lists/ONE.LST"), testing::Day(1));
    WriteFile(kob_.Path("in/QX111111.001"), Diff("NEW.LST", 0, 1, "N\r\n"));          // applied
    WriteFile(kob_.Path("in/QX222222.005"), Diff("ONE.LST", 4, 5, Record(0, 0, 0)));  // pending
    WriteFile(kob_.Path("in/QX333333.001"), std::string(20, 'x'));                    // rejected
    WriteFile(kob_.Path("in/QX444444.002"),
              Diff("ONE.LST", 1, 2, Record(3, 30, 0) + Record(0, 0, 0)));  // damaged
    WriteFile(kob_.Path("in/QX555555.J01"), "an archive");                 // fails
  }

  // prog/kob as a wrapper that sets JOURNAL_STREAM as systemd does for a
  // service whose standard error is the journal: its device and inode.
  void StartAsAServiceOfSystemd(const std::string& journal_stream = "") const {
    const std::string program = kob_.ProgramDir() + "/kob";
    ASSERT_EQ(unlink(program.c_str()), 0);
    const std::string value =
        journal_stream.empty() ? "$(stat -L -c '%d:%i' /proc/self/fd/2)" : "'" + journal_stream + "'";
    WriteFile(program, "#!/bin/bash\nexport JOURNAL_STREAM=" + value + "\nexec -a \"$0\" " +
                           testing::KobBinary() + " \"$@\"\n");
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
  }

  KobSetup kob_;
};

const std::vector<std::string> kErrorLines = {
    "QX555555.J01 konnte nicht entpackt werden ! exit 3; %A endete mit Status 3",
    "QX333333.001 ist kein Diff ! Header-Size: Ist/Soll: 20/41",
    "QX333333.001 ist kein Diff ! Header-ID falsch !",
    "QX444444.002: Fehler im Diff ! Bezugsliste kürzer als die Datensätze angeben",
};

TEST_F(ChannelsE2eTest, ErrorLinesGoToStandardErrorAndEverythingElseToStandardOutput) {
  PrepareEveryKindOfDiff();
  const RunResult run = kob_.Run();
  EXPECT_EQ(run.exit_code, 10) << "refused diffs and archives last";
  for (const std::string& line : kErrorLines) {
    EXPECT_EQ(Count("\n" + run.err, "\n" + line + "\n"), 1u) << line << "\n" << run.err;
    EXPECT_EQ(Count(run.out, line), 0u) << line;
  }
  EXPECT_EQ(Count(run.err, "\n"), kErrorLines.size()) << run.err;
  // A sender that is also a receiver reports its own old diffs every run:
  // the end-of-run findings are no error lines.
  EXPECT_THAT(run.out, HasSubstr("\nQX222222.005: Andere Diffs fehlen !\n"));
  EXPECT_THAT(run.out, HasSubstr("\nEntpacke QX555555.J01\n"));
  EXPECT_THAT(run.out, HasSubstr("\nUntersuche: QX111111.001\n"));
  EXPECT_EQ(testing::ReadFile(kob_.Path("lists/NEW.LST")), "N\r\n");
}

TEST_F(ChannelsE2eTest, UnderSystemdErrorLinesCarryTheJournalsPriority) {
  PrepareEveryKindOfDiff();
  ASSERT_NO_FATAL_FAILURE(StartAsAServiceOfSystemd());
  const RunResult run = kob_.Run();
  EXPECT_EQ(run.exit_code, 10);
  for (const std::string& line : kErrorLines) {
    EXPECT_EQ(Count("\n" + run.err, "\n<3>" + line + "\n"), 1u) << line << "\n" << run.err;
  }
  EXPECT_EQ(Count(run.out, "<3>"), 0u) << "standard output has no priority prefix";
}

TEST_F(ChannelsE2eTest, TheJournalsPrefixOnEveryLineOfAFatalAndARuntimeError) {
  ASSERT_NO_FATAL_FAILURE(StartAsAServiceOfSystemd());
  kob_.WriteConfig(WithoutKeys(ReceiverConfigLines(), {"INPATH="}, {"INPATH=inbox"}));
  RunResult run = kob_.Run();
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "<3>Fehler: Verzeichnis \"inbox\" aus INPATH existiert nicht !\n");
  EXPECT_EQ(run.out, kBanner + "\n\n");

  kob_.WriteConfig(testing::SenderConfigLines("OWN.LST"));
  WriteFile(kob_.ProgramDir() + "/KOB.DAT", "\x01");  // too short: run-time error 100
  MakeDirectory(kob_.Path("out"));
  run = kob_.Run({"MAKE"});
  EXPECT_EQ(run.exit_code, 100);
  ASSERT_EQ(Count(run.err, "\n"), 5u) << run.err;  // the fifth line names KOB.DAT
  EXPECT_EQ(Count("\n" + run.err, "\n<3>"), 5u) << run.err;
  EXPECT_THAT(run.err, StartsWith("<3>Runtime error:\n<3>  Programversion: KOB V1.73 für OS2\n"));
}

TEST_F(ChannelsE2eTest, AnotherStreamThanTheJournalGetsNoPrefix) {
  // JOURNAL_STREAM set for a parent whose standard error was the journal,
  // while this run's standard error is a file.
  PrepareEveryKindOfDiff();
  ASSERT_NO_FATAL_FAILURE(StartAsAServiceOfSystemd("8:12345"));
  const RunResult run = kob_.Run();
  EXPECT_EQ(Count(run.err, "<3>"), 0u) << run.err;
  EXPECT_EQ(Count(run.err, "\n"), kErrorLines.size()) << run.err;
}

}  // namespace
}  // namespace kob
