// Archivers that fail, seen from outside: an incoming archive that cannot be
// unpacked waits in INPATH with a "?" line while the run goes on, and the
// lists kept packed are never left in a half-unpacked or half-packed state.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "e2e_util.h"
#include "kob_process.h"
#include "list_reference.h"
#include "test_util.h"

namespace kob {
namespace {

using testing::CrLfLines, testing::Diff, testing::HasSubstr, testing::KobSetup, testing::ListDirectory,
    testing::MakeDirectory, testing::MaskTimes, testing::ReadFile, testing::ReceiverConfigLines,
    testing::RunResult, testing::RunTool, testing::ScopedTempDir, testing::SetFileTime, testing::WithoutKeys,
    testing::WriteFile;

const std::string& kHeader = testing::kMaskedRunHeader;

class UnpackE2eTest : public ::testing::Test {
 protected:
  UnpackE2eTest() {
    testing::UseKobTimeZone();
    for (const char* dir : {"in", "lists", "log"}) MakeDirectory(kob_.Path(dir));
  }

  // Zips `diff` as `member` into INPATH's `archive`.
  void WriteZipped(const std::string& archive, const std::string& member, const std::string& diff) const {
    ScopedTempDir scratch;
    WriteFile(scratch.Path(member), diff);
    ASSERT_EQ(RunTool({"zip", "-j", "-q", kob_.Path("in/" + archive), scratch.Path(member)}), 0);
  }

  // One installation per test. Both runs of a two-run test use it, so the second starts from the
  // files the first one left.
  KobSetup kob_;
};

TEST_F(UnpackE2eTest, AnArchiveThatCannotBeUnpackedWaitsAndTheRunGoesOn) {
  struct Case {
    const char* name;
    std::string unzip;  // the template
    std::map<std::string, std::string> env;
    std::string why;
  };
  const Case cases[] = {
      {"shell cannot start",
       "unzip -o -qq %A",
       {{"COMSPEC", "/nonexistent/sh"}},
       "unzip -o -qq %A lieferte Fehlercode #2"},
      {"unpacker not installed", "kob-test-unzip -o %A", {}, "kob-test-unzip -o %A endete mit Status 127"},
      {"unpacker fails after unpacking",
       "unzip -o -qq %A; exit 9",
       {},
       "unzip -o -qq %A; exit 9 endete mit Status 9"},
      {"no diff in the archive", "true %A", {}, "true %A hinterließ kein Diff"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KobSetup kob;
    for (const char* dir : {"in", "lists", "log"}) MakeDirectory(kob.Path(dir));
    ScopedTempDir scratch;
    WriteFile(scratch.Path("QX111111.042"), Diff("A.LST", 0, 1, "A\r\n"));
    ASSERT_EQ(RunTool({"zip", "-j", "-q", kob.Path("in/QX111111.Z42"), scratch.Path("QX111111.042")}), 0);
    const std::string archive = ReadFile(kob.Path("in/QX111111.Z42"));
    WriteFile(kob.Path("in/QX222222.001"), Diff("B.LST", 0, 1, "B\r\n"));
    kob.WriteConfig(WithoutKeys(ReceiverConfigLines(), {"OS2UNPACKERZIP="}, {"OS2UNPACKERZIP=" + c.unzip}));
    const RunResult run = kob.Run({}, c.env);
    const std::string line = "QX111111.Z42 konnte nicht entpackt werden ! " + c.why;
    EXPECT_EQ(run.exit_code, 10);
    EXPECT_THAT(run.err, HasSubstr(line + "\n"));
    EXPECT_THAT(MaskTimes(ReadFile(kob.Path("log/kob.log"))), HasSubstr("? hh:mm:ss  " + line + "\r\n"));
    EXPECT_EQ(MaskTimes(ReadFile(kob.ProgramDir() + "/KOB.MSG")), CrLfLines({kHeader, "  hh:mm:ss  " + line}))
        << "without WRITEMSG";
    // The archive stays for the next run; what a failing archiver left is gone.
    EXPECT_EQ(ListDirectory(kob.Path("in")), std::vector<std::string>{"QX111111.Z42"});
    EXPECT_EQ(ReadFile(kob.Path("in/QX111111.Z42")), archive);
    EXPECT_EQ(ListDirectory(kob.Path("lists")), std::vector<std::string>{"B.LST"})
        << "the other diff applied";
  }
}

TEST_F(UnpackE2eTest, ACutArchiveIsReportedAndTheNextRunTriesAgain) {
  ScopedTempDir scratch;
  std::string body;
  for (int i = 0; i < 2000; ++i) body += "FILE" + std::to_string(i) + ".ZIP  a line of the list\r\n";
  WriteFile(scratch.Path("QX111111.042"), Diff("A.LST", 0, 1, body));
  ASSERT_EQ(RunTool({"zip", "-j", "-q", scratch.Path("full.zip"), scratch.Path("QX111111.042")}), 0);
  const std::string full = ReadFile(scratch.Path("full.zip"));
  WriteFile(kob_.Path("in/QX111111.Z42"), full.substr(0, full.size() / 2));  // half arrived
  kob_.WriteConfig(ReceiverConfigLines());
  RunResult run = kob_.Run();
  EXPECT_EQ(run.exit_code, 10);
  EXPECT_THAT(run.err,
              HasSubstr("QX111111.Z42 konnte nicht entpackt werden ! unzip -o -qq %A endete mit Status "));
  EXPECT_EQ(ListDirectory(kob_.Path("in")), std::vector<std::string>{"QX111111.Z42"});
  EXPECT_TRUE(ListDirectory(kob_.Path("lists")).empty());

  WriteFile(kob_.Path("in/QX111111.Z42"), full);  // the rest arrived
  run = kob_.Run();
  EXPECT_EQ(run.exit_code, 0) << "the problem is gone with the cut archive";
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ReadFile(kob_.Path("lists/A.LST")), body);
}

// Lists kept packed (PACKLISTS): FILES.BBS lies in LISTPATH as FILES.ZIP.
class PackedListE2eTest : public UnpackE2eTest {
 protected:
  void WritePackedList(const std::string& bytes) const {
    ScopedTempDir scratch;
    WriteFile(scratch.Path("FILES.BBS"), CrLfLines({"A", "B", "C"}));
    SetFileTime(scratch.Path("FILES.BBS"), testing::Day(1));
    ASSERT_EQ(RunTool({"zip", "-j", "-q", scratch.Path("FILES.ZIP"), scratch.Path("FILES.BBS")}), 0);
    const std::string zip = ReadFile(scratch.Path("FILES.ZIP"));
    WriteFile(kob_.Path("lists/FILES.ZIP"), bytes.empty() ? zip : bytes);
  }

  // The next run after a killed one. The killed run's unzip ends with it,
  // but until its last process is gone it holds the lock, so a run started
  // at once may be refused ("KOB läuft bereits"); it is started again then.
  RunResult RunAfterTheKilledRun() const {
    RunResult run = kob_.Run();
    for (int i = 0; i < 100 && run.exit_code == 1 && run.err.find("KOB läuft bereits") != std::string::npos;
         ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      run = kob_.Run();
    }
    return run;
  }

  std::string ChangeDiff() const {
    return Diff("FILES.BBS", 1, 2, reference::Record(3, 3, 3) + "X\r\n" + reference::Record(0, 0, 0), 9);
  }
};

TEST_F(PackedListE2eTest, AListArchiveThatFailsToUnpackStopsTheRunAndStaysWhole) {
  ASSERT_NO_FATAL_FAILURE(WritePackedList(""));
  const std::string archive = ReadFile(kob_.Path("lists/FILES.ZIP"));
  WriteFile(kob_.Path("in/QX123456.002"), ChangeDiff());
  // unzip itself succeeds here and "exit 2" follows it, so a complete FILES.LST exists when the
  // status is judged a failure.
  kob_.WriteConfig(
      WithoutKeys(ReceiverConfigLines(), {"OS2UNPACKERZIP="},
                  {"PACKLISTS=ZIP", "OS2PACKERZIP=zip -q %A %F", "OS2UNPACKERZIP=unzip -o -qq %A; exit 2"}));
  const RunResult run = kob_.Run();
  // Unlike an incoming archive that cannot be unpacked, which leaves the exit code at 0, a packed
  // list that cannot be unpacked ends the run with 1.
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "Fehler: (24.2) unzip -o -qq %A; exit 2 lieferte Status 2 für lists/FILES.ZIP !\n");
  // The list it unpacked is not trusted: no diff is applied to it, and it
  // is not packed over the archive.
  EXPECT_EQ(ListDirectory(kob_.Path("lists")), std::vector<std::string>{"FILES.ZIP"});
  EXPECT_EQ(ReadFile(kob_.Path("lists/FILES.ZIP")), archive);
  EXPECT_EQ(ListDirectory(kob_.Path("in")), std::vector<std::string>{"QX123456.002"});
}

// The old archive stays as it was; the list, the newer version, is taken
// next time.
TEST_F(PackedListE2eTest, AnArchiverThatFailsLeavesTheListUnpacked) {
  ASSERT_NO_FATAL_FAILURE(WritePackedList(""));
  const std::string archive = ReadFile(kob_.Path("lists/FILES.ZIP"));
  WriteFile(kob_.Path("in/QX123456.002"), ChangeDiff());
  kob_.WriteConfig(
      WithoutKeys(ReceiverConfigLines(), {}, {"PACKLISTS=ZIP", "OS2PACKERZIP=zip -q %A %F; exit 4"}));
  const RunResult run = kob_.Run();
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_THAT(
      run.out,
      HasSubstr("lists/FILES.ZIP nicht angelegt: zip -q %A %F; exit 4 endete mit Status 4 ! FILES.BBS "
                "bleibt ungepackt.\n"));
  EXPECT_EQ(ListDirectory(kob_.Path("lists")), (std::vector<std::string>{"FILES.BBS", "FILES.ZIP"}));
  EXPECT_EQ(ReadFile(kob_.Path("lists/FILES.ZIP")), archive);
  EXPECT_EQ(ReadFile(kob_.Path("lists/FILES.BBS")), CrLfLines({"A", "X", "C"}));
  EXPECT_EQ(testing::FileTime(kob_.Path("lists/FILES.BBS")), testing::Time(2));

  // The next diff is applied to the unpacked list, which a sound archiver
  // then packs.
  WriteFile(kob_.Path("in/QX123456.003"),
            Diff("FILES.BBS", 2, 3, reference::Record(3, 3, 3) + "Y\r\n" + reference::Record(0, 0, 0), 9));
  kob_.WriteConfig(WithoutKeys(ReceiverConfigLines(), {}, {"PACKLISTS=ZIP", "OS2PACKERZIP=zip -q %A %F"}));
  ASSERT_EQ(kob_.Run().exit_code, 0);
  EXPECT_EQ(ListDirectory(kob_.Path("lists")), std::vector<std::string>{"FILES.ZIP"});
}

// A run stopped (SIGTERM) or killed (SIGKILL) while unzip writes a list of
// some megabytes kept packed: unzip wrote it beside FILES.ZIP, the next run
// took the cut list as the list, said "Diff überflüssig !" and packed it
// over the good archive. Now no cut list is ever in LISTPATH, and the next
// run applies the diff to the whole list. Safeguard: the list is unpacked
// in a private directory and moved into place whole.
TEST_F(PackedListE2eTest, ARunStoppedWhileUnzipWritesTheListLeavesNoCutList) {
  std::vector<std::string> lines;
  for (int i = 0; i < 300000; ++i) lines.push_back("FILE" + std::to_string(i) + ".ZIP  eine Datei der Liste");
  const std::string old_list = CrLfLines(lines);
  const auto first = static_cast<std::int32_t>(lines[0].size() + 2);
  const auto second = static_cast<std::int32_t>(lines[1].size() + 2);
  lines[1] = "X";
  const std::string new_list = CrLfLines(lines);
  ScopedTempDir scratch;
  WriteFile(scratch.Path("FILES.BBS"), old_list);
  SetFileTime(scratch.Path("FILES.BBS"), testing::Day(1));
  ASSERT_EQ(RunTool({"zip", "-j", "-q", scratch.Path("FILES.ZIP"), scratch.Path("FILES.BBS")}), 0);
  const std::string diff =
      Diff("FILES.BBS", 1, 2, reference::Record(first, second, 3) + "X\r\n" + reference::Record(0, 0, 0),
           static_cast<std::int32_t>(new_list.size()));
  kob_.WriteConfig(WithoutKeys(ReceiverConfigLines(), {}, {"PACKLISTS=ZIP", "OS2PACKERZIP=zip -q -j %A %F"}));
  for (const int signal_number : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(signal_number);
    bool hit_while_writing = false;
    for (int attempt = 0; attempt < 5 && !hit_while_writing; ++attempt) {
      testing::EraseIfExists(kob_.Path("lists/FILES.BBS"));
      WriteFile(kob_.Path("lists/FILES.ZIP"), ReadFile(scratch.Path("FILES.ZIP")));
      WriteFile(kob_.Path("in/QX123456.002"), diff);
      testing::KobProcess run(testing::LaunchOf(kob_));
      // Where unzip writes the list: in its private directory (or, were it
      // unpacked in LISTPATH itself, beside the archive).
      std::string unpacking;
      for (int i = 0; i < 10000 && unpacking.empty(); ++i) {
        unpacking =
            testing::WaitForUnpackerFile(kob_.Path("lists"), "FILES.BBS", std::chrono::milliseconds(0));
        if (unpacking.empty() && testing::Exists(kob_.Path("lists/FILES.BBS")))
          unpacking = kob_.Path("lists/FILES.BBS");
        if (unpacking.empty()) std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      ASSERT_FALSE(unpacking.empty());
      kill(run.pid(), signal_number);
      hit_while_writing = testing::Exists(unpacking) && ReadFile(unpacking).size() < old_list.size();
      EXPECT_EQ(run.Wait(), signal_number == SIGTERM ? 1 : 128 + SIGKILL) << run.Screen();
      // The old list, when it was moved into place before the signal came.
      if (testing::Exists(kob_.Path("lists/FILES.BBS"))) {
        EXPECT_TRUE(ReadFile(kob_.Path("lists/FILES.BBS")) == old_list) << "a cut list in LISTPATH";
      }
    }
    EXPECT_TRUE(hit_while_writing) << "no signal came while unzip wrote";
    const RunResult next = RunAfterTheKilledRun();
    EXPECT_EQ(next.exit_code, 0) << next.out << next.err;
    EXPECT_EQ(ListDirectory(kob_.Path("lists")), std::vector<std::string>{"FILES.ZIP"});
    ScopedTempDir unpacked;
    ASSERT_EQ(RunTool({"unzip", "-qq", kob_.Path("lists/FILES.ZIP")}, unpacked.path()), 0);
    EXPECT_TRUE(ReadFile(unpacked.Path("FILES.BBS")) == new_list);
    EXPECT_EQ(testing::FileTime(unpacked.Path("FILES.BBS")), testing::Time(2));
  }
}

}  // namespace
}  // namespace kob
