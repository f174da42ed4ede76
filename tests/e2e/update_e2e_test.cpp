// The update run, end to end: the built kob against crafted diffs in INPATH,
// checked by exit code, screen, logs, the message file and the files left.
// Several diffs in one directory come in readdir order, which no test
// depends on.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "diff/diff_file.h"
#include "e2e_util.h"
#include "list_reference.h"
#include "test_util.h"

namespace kob {
namespace {

using reference::Record, testing::Count, testing::CrLfLines, testing::Exists, testing::FileTime,
    testing::HasSubstr, testing::kBanner, testing::KobSetup, testing::ListDirectory, testing::MakeDirectory,
    testing::MaskTimes, testing::ReadFile, testing::RunResult, testing::SetFileTime, testing::StartsWith,
    testing::WriteFile;

// The line break is LF here, as on the screen, while log and message file lines end in CR LF.
// Tests compare the whole of a run's output with text built on this constant, so an extra screen
// line makes them fail.
const std::string kStart = kBanner + "Aktualisiere Filelisten ...\n";
// The date is already in its masked form, so this matches only text that has gone through
// MaskTimes, as Log() and Messages() return it.
const std::string kRunHeader = "----------  dd.mm.yyyy KOB V1.73 für OS2\r\n";

// This file's calendar: day `day` of April 2024, at 10:30.
platform::DateTime Day(int day) { return {2024, 4, day, 10, 30, 0}; }
// A list's file time is its version: tests stamp a list with Day(n) and expect Time(m) after a
// diff to day m was applied.
platform::PackedTime Time(int day) { return platform::PackDateTime(Day(day)); }

// Gives the encoded header as a string, so that a body can be appended. The tests of unusable
// headers use the result alone, as a diff without a body.
std::string Header(const diff::DiffHeader& header) {
  const diff::HeaderBytes bytes = diff::EncodeHeader(header);
  return std::string(bytes.begin(), bytes.end());
}

// A diff of `list` from the version of day `from` (0: a complete diff) to
// that of day `to`, of `size` bytes: by default the body's of a complete
// diff, and 9, three one-letter lines, of a change diff.
std::string Diff(const std::string& list, int from, int to, const std::string& body, int size = -1) {
  // The size is that of the list after the diff, not of the diff itself. A complete diff with the
  // body "N1\r\nN2\r\n" gets 8; a change diff that leaves "A\r\nX\r\nC\r\n" gets 3 * 3 = 9. A
  // change diff whose result has another length must pass its size, and an explicit 0 is kept,
  // since just a negative value asks for the default.
  if (size < 0) size = from == 0 ? static_cast<int>(body.size()) : 9;
  diff::DiffHeader header = diff::NewDiffHeader(list, size);
  // An OTime of 0 marks the complete diff, which needs no earlier list. Otherwise OTime has to
  // equal the file time of the list the diff is meant for.
  header.OTime = from == 0 ? 0 : Time(from);
  header.NTime = Time(to);
  return Header(header) + body;
}

// A change diff that replaces the second of three one-letter lines.
std::string Replace2nd(const std::string& list, int from, int to, char letter) {
  // Record(3, 3, 3) keeps 3 bytes of the old list, drops the next 3 and takes 3 new ones from the
  // diff: "A\r\n" stays, "B\r\n" goes, the letter's line comes in. Record(0, 0, 0) ends the
  // records and the rest, "C\r\n", is kept. Lists of other line lengths need their own records.
  return Diff(list, from, to, Record(3, 3, 3) + letter + "\r\n" + Record(0, 0, 0));
}

// A receiving system in a scratch directory: the built kob, its KOB.CFG,
// and the directories in, lists and log.
class Receiver {
 public:
  // The time zone is set first, before a test stamps a list or compares a file time. The three
  // directories are those that the configuration written by Update() names.
  Receiver() {
    testing::UseKobTimeZone();
    for (const char* dir : {"in", "lists", "log"}) MakeDirectory(kob_.Path(dir));
  }

  // Writes KOB.CFG anew and then runs kob, so two calls in one test may use different settings on
  // the same files. `env` is handed to the run, for instance to give it a COMSPEC that does not
  // exist.
  RunResult Update(const std::vector<std::string>& extra = {},
                   const std::map<std::string, std::string>& env = {}) const {
    // A key of `extra` replaces the default's line: a key set twice is
    // warned about.
    std::vector<std::string> keys;
    for (const std::string& line : extra) {
      // The key is kept with its equals sign, up to the first one:
      // "OS2UNPACKERZIP=/nonexistent/unzip %A" gives "OS2UNPACKERZIP=". A switch without a value,
      // such as WRITEMSG, yields no key and is merely added.
      if (const std::size_t equals = line.find('='); equals != std::string::npos)
        keys.push_back(line.substr(0, equals + 1));
    }
    kob_.WriteConfig(testing::WithoutKeys(
        testing::Config({"LOGNAME=log/kob.log", "INPATH=in", "LISTPATH=lists"}), keys, extra));
    return kob_.Run({}, env);
  }

  // The time is set after the bytes are written, because writing would move it to the present and
  // no diff's OTime would fit the list any more.
  void WriteList(const std::string& name, const std::string& bytes, int day) const {
    WriteFile(List(name), bytes);
    SetFileTime(List(name), Day(day));
  }
  void WriteIn(const std::string& name, const std::string& bytes) const { WriteFile(In(name), bytes); }

  // Packs `bytes` as `member` into the archive `archive` in INPATH.
  void WriteZipped(const std::string& archive, const std::string& member, const std::string& bytes) const {
    // The ASSERT below leaves just this method, not the test that called it. Callers therefore
    // wrap the call in ASSERT_NO_FATAL_FAILURE, or a test would go on without its archive.
    testing::ScopedTempDir scratch;
    WriteFile(scratch.Path(member), bytes);
    // -j stores the member without the scratch directory's path, so unpacking gives the bare diff
    // name. The member's name is independent of the archive's, which lets a test pair names that
    // differ in case.
    const std::string command = "zip -j -q " + In(archive) + " " + scratch.Path(member);
    ASSERT_EQ(system(command.c_str()), 0);
  }

  std::string Root() const { return kob_.root().path(); }
  std::string Path(const std::string& relative) const { return kob_.Path(relative); }
  std::string List(const std::string& name) const { return kob_.Path("lists/" + name); }
  std::string In(const std::string& name) const { return kob_.Path("in/" + name); }
  std::vector<std::string> InFiles() const { return ListDirectory(kob_.Path("in")); }
  std::string Log(const std::string& name = "kob.log") const {
    return MaskTimes(ReadFile(kob_.Path("log/" + name)));
  }
  // The message file lies beside the program and not in the log directory, so listings of log
  // never show it.
  std::string MessageFile() const { return kob_.ProgramDir() + "/KOB.MSG"; }
  // The report test also calls this where no message file was written, and expects to count 0
  // findings then.
  std::string Messages() const { return MaskTimes(ReadFile(MessageFile())); }

 private:
  KobSetup kob_;
};

class UpdateRunTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so no test sees another's files. Within one
  // test this receiver keeps its state from run to run; tests that loop over independent cases
  // make a Receiver of their own for each.
  Receiver receiver_;
};

TEST_F(UpdateRunTest, EmptyInPathMakesOneSilentPass) {
  // The run has to clear this away: the listing of log below expects kob.log and nothing else.
  WriteFile(receiver_.Path("log/QX999999.$$$"), "");  // left by a stopped run
  const RunResult run = receiver_.Update();
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, kStart + "\n");
  EXPECT_EQ(receiver_.Log(), kRunHeader + "  hh:mm:ss  Aktualisiere Filelisten\r\n");
  EXPECT_EQ(ListDirectory(receiver_.Path("log")), std::vector<std::string>{"kob.log"});
  EXPECT_FALSE(Exists(receiver_.MessageFile()));
}

TEST_F(UpdateRunTest, ChangeDiffShowsItsProgressLine) {
  receiver_.WriteList("FILES.LST", CrLfLines({"A", "B", "C"}), 1);
  receiver_.WriteIn("QX123456.002", Replace2nd("FILES.LST", 1, 2, 'X'));
  const RunResult run = receiver_.Update();
  EXPECT_EQ(run.exit_code, 0);
  std::string bar;
  // The block character takes three bytes in UTF-8, so the bar of 40 is built by appending
  // strings, not with a std::string of 40 equal chars.
  for (int i = 0; i < 40; ++i) bar += "\u2588";
  EXPECT_EQ(run.out, kStart + "Untersuche: QX123456.002\nBearbeite: QX123456.002 ...  100% " + bar + "\n\n");
  EXPECT_EQ(ReadFile(receiver_.List("FILES.LST")), CrLfLines({"A", "X", "C"}));
  // The list takes on the diff's NTime. The next diff of a series finds its OTime there, so a
  // wrong time would break the chain although the bytes are right.
  EXPECT_EQ(FileTime(receiver_.List("FILES.LST")), Time(2));
  EXPECT_EQ(receiver_.Log(), kRunHeader +
                                 "  hh:mm:ss  Aktualisiere Filelisten\r\n"
                                 "  hh:mm:ss  Untersuche: QX123456.002\r\n"
                                 "  hh:mm:ss  Bearbeite: QX123456.002\r\n");
  EXPECT_TRUE(receiver_.InFiles().empty());
}

TEST_F(UpdateRunTest, CompleteDiffCreatesTheList) {
  receiver_.WriteIn("QX123456.005", Diff("NEW.LST", 0, 5, CrLfLines({"N1", "N2"})));
  const RunResult run = receiver_.Update();
  EXPECT_EQ(run.exit_code, 0);
  std::string bar;
  for (int i = 0; i < 40; ++i) bar += "\u2588";
  // A complete diff shows six spaces where a change diff shows " ...  ", which is just as wide, so
  // the percentage stands in the same column.
  EXPECT_EQ(run.out, kStart + "Untersuche: QX123456.005\nBearbeite: QX123456.005      100% " + bar + "\n\n");
  EXPECT_EQ(ReadFile(receiver_.List("NEW.LST")), CrLfLines({"N1", "N2"}));
  EXPECT_EQ(FileTime(receiver_.List("NEW.LST")), Time(5));
  // "Komplett" goes to the log alone; the exact comparison of the screen above has no place for
  // it.
  EXPECT_THAT(receiver_.Log(), HasSubstr("  hh:mm:ss  Komplett\r\n"));
}

TEST_F(UpdateRunTest, SeriesInAnyOrderIsAppliedInOneRun) {
  // The list is of day 1 and the diffs lead from 1 to 2, 2 to 3 and 3 to 4, while their extensions
  // fall from 009 to 007. Taken by name, the first would be 007, which does not fit before the
  // list has reached day 3.
  receiver_.WriteList("FILES.LST", CrLfLines({"A", "B", "C"}), 1);
  // Names against the chain's order: the run must not rely on either.
  receiver_.WriteIn("QX123456.009", Replace2nd("FILES.LST", 1, 2, 'X'));
  receiver_.WriteIn("QX123456.008", Replace2nd("FILES.LST", 2, 3, 'Y'));
  // This last diff leaves the single line "Z\r\n", so its size is given as 3; the default of 9
  // would not match the result.
  receiver_.WriteIn("QX123456.007", Diff("FILES.LST", 3, 4,
                                         Record(0, 3, 0) + Record(0, 0, -1) + "Z\r\n" + Record(0, 0, 0), 3));
  const RunResult run = receiver_.Update();
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(ReadFile(receiver_.List("FILES.LST")), "Z\r\n");
  EXPECT_EQ(FileTime(receiver_.List("FILES.LST")), Time(4));
  EXPECT_EQ(Count(run.out, "Bearbeite: "), 3u);
  EXPECT_EQ(Count(run.out, "Untersuche: "), 3u) << "a change diff is announced once";
  EXPECT_TRUE(receiver_.InFiles().empty());
  // Nothing but the list itself may be left in LISTPATH, so a working file that outlived the run
  // would show up here.
  EXPECT_EQ(ListDirectory(receiver_.Path("lists")), std::vector<std::string>{"FILES.LST"});
}

TEST_F(UpdateRunTest, UnusableHeadersAreRejectedWithTheirLines) {
  // Each of these headers is sound but for one changed field, so the expected line can come from
  // that field alone.
  diff::DiffHeader wrong_id = diff::NewDiffHeader("FILES.LST", 0);
  wrong_id.ID = "KOC";
  diff::DiffHeader old_version = diff::NewDiffHeader("FILES.LST", 0);
  old_version.DiffVersionMinor = 59;
  struct Case {
    const char* what;
    std::string bytes;
    std::string lines;
  };
  // The 20 bytes fail twice, by size (41 is required) and by ID, and both lines are expected. A
  // diff with a whole header gets one line, for the field that is wrong.
  const std::vector<Case> cases = {
      {"20 bytes", std::string(20, 'x'),
       "QX123456.001 ist kein Diff ! Header-Size: Ist/Soll: 20/41\n"
       "QX123456.001 ist kein Diff ! Header-ID falsch !\n"},
      {"wrong ID", Header(wrong_id), "QX123456.001 ist kein Diff ! Header-ID falsch !\n"},
      {"version 1.59", Header(old_version), "QX123456.001: Falsche Version des Diffs ! Ist/Soll 1.59/1.60\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A receiver for each case keeps the last case's files and messages out of this one. This
    // matters for standard error, where a lasting problem is named by the first run of the day and
    // not again.
    const Receiver receiver;
    receiver.WriteIn("QX123456.001", c.bytes);
    const RunResult run = receiver.Update();
    EXPECT_EQ(run.exit_code, 10);  // it lasts
    // A rejected diff never gets as far as an "Untersuche" line, so the screen looks like that of
    // a run with nothing to do.
    EXPECT_EQ(run.out, kStart + "\n");
    EXPECT_EQ(run.err, c.lines);  // a rejected diff is an error line
    EXPECT_EQ(ReadFile(receiver.In("QX123456.001")), c.bytes) << "left in INPATH, not reported";
  }
}

TEST_F(UpdateRunTest, RejectedDiffIsNotTakenUpAgainInLaterPasses) {
  receiver_.WriteIn("QX123456.001", std::string(20, 'x'));
  // Without a diff that applies there would be no later pass, and the count of 1 below would prove
  // nothing.
  receiver_.WriteIn("QX654321.001", Diff("NEW.LST", 0, 2, "N\r\n"));  // applies: a second pass follows
  const RunResult run = receiver_.Update();
  EXPECT_EQ(Count(run.err, "Header-ID falsch !"), 1u);
  EXPECT_EQ(ReadFile(receiver_.List("NEW.LST")), "N\r\n");
}

TEST_F(UpdateRunTest, ReportNamesEveryPendingDiffWithItsReason) {
  const std::vector<std::string> findings = {
      "QX123456.011: Bezugsliste fehlt !", "QX123456.012: Andere Diffs fehlen !",
      "QX123456.013: Diff überflüssig !", "QX123456.014: Diff schon bearbeitet !"};
  for (const bool write_msg : {false, true}) {
    SCOPED_TRACE(write_msg);
    const Receiver receiver;
    // The list's day 10 decides each finding: a diff from 11 to 12 lacks the one before it, 3 to 4
    // is long past, and 9 to 10 ends where the list already is. That last one gives a size of 3 +
    // 4 + 3 = 10 bytes against the list's 9. The diff for MISSING.LST finds no list at all.
    receiver.WriteList("FILES.LST", CrLfLines({"A", "B", "C"}), 10);
    receiver.WriteIn("QX123456.011", Replace2nd("MISSING.LST", 9, 10, 'X'));
    receiver.WriteIn("QX123456.012", Replace2nd("FILES.LST", 11, 12, 'X'));
    receiver.WriteIn("QX123456.013", Replace2nd("FILES.LST", 3, 4, 'X'));
    // Its list has its NTime, but not its size: it is not this list's
    // version (which a stopped run's leftover would be, and is cleaned up).
    receiver.WriteIn("QX123456.014",
                     Diff("FILES.LST", 9, 10, Record(3, 3, 4) + "XY\r\n" + Record(0, 0, 0), 10));
    receiver.WriteIn("QX123456.015", Replace2nd("FILES.LST", 9, 11, 'X'));  // spans the list: no word
    const RunResult run =
        receiver.Update(write_msg ? std::vector<std::string>{"WRITEMSG"} : std::vector<std::string>{});
    // Pending diffs are no failure: they may just wait for others, so the exit code stays 0,
    // unlike the 10 for a rejected or damaged diff.
    EXPECT_EQ(run.exit_code, 0);
    for (const std::string& finding : findings) {
      // The line breaks on both sides make the finding match as a whole line, so it cannot be
      // counted inside a longer one.
      EXPECT_EQ(Count(run.out, "\n" + finding + "\n"), 1u) << finding;
      EXPECT_EQ(Count(receiver.Log(), "? hh:mm:ss  " + finding + "\r\n"), 1u) << finding;
      EXPECT_EQ(Count(receiver.Messages(), "  hh:mm:ss  " + finding + "\r\n"), write_msg ? 1u : 0u)
          << finding;
    }
    EXPECT_EQ(Count(run.out, "QX123456.015:"), 0u);
    EXPECT_EQ(Exists(receiver.MessageFile()), write_msg);
    EXPECT_EQ(receiver.InFiles().size(), 5u) << "pending diffs stay";
    EXPECT_EQ(ReadFile(receiver.List("FILES.LST")), CrLfLines({"A", "B", "C"}));
  }
}

// What the clean-up leaves of applied and pending diffs, with and without
// their archives, on a receiver (MYOWN empty) and a sender (MYOWN set).
TEST_F(UpdateRunTest, CleanUpFollowsTheTable) {
  // In both cases the archive of a pending diff stays and the diff unpacked from it goes, as
  // QX222222.003 does. Applied diffs differ: with MYOWN empty both diff and archive go, while with
  // MYOWN set the archive stays, and so does QX111111.002, which came without one.
  struct Case {
    const char* what;
    std::vector<std::string> config;
    std::vector<std::string> left;
  };
  const std::vector<std::string> sender = {"MYOWN=OWN.LST", "ADRESSE=123456", "DIFFPATH=out"};
  // The lists are compared in order, and upper case sorts before lower case, so qx333333.z05 comes
  // last.
  const std::vector<Case> cases = {
      // QXABCDEF.001 was not unpacked by the run: an archive's name beside
      // it does not make it that archive's diff.
      {"MYOWN empty", {}, {"QX222222.004", "QX222222.Z03", "QXABCDEF.001", "QXABCDEF.A01", "QXABCDEF.TXT"}},
      {"MYOWN set",
       sender,
       {"QX111111.002", "QX111111.Z01", "QX222222.004", "QX222222.Z03", "QXABCDEF.001", "QXABCDEF.A01",
        "QXABCDEF.TXT", "qx333333.z05"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Receiver receiver;
    MakeDirectory(receiver.Path("out"));  // the sender's DIFFPATH
    ASSERT_NO_FATAL_FAILURE(
        receiver.WriteZipped("QX111111.Z01", "QX111111.001", Diff("A.LST", 0, 1, "A\r\n")));  // applied
    receiver.WriteIn("QX111111.002", Diff("B.LST", 0, 1, "B\r\n"));                           // applied
    ASSERT_NO_FATAL_FAILURE(
        receiver.WriteZipped("QX222222.Z03", "QX222222.003", Replace2nd("C.LST", 1, 2, 'X')));  // pending
    receiver.WriteIn("QX222222.004", Replace2nd("D.LST", 1, 2, 'X'));                           // pending
    // Archive and member differ in case here, yet the unpacked QX333333.005 must still be cleaned
    // up as this archive's diff.
    ASSERT_NO_FATAL_FAILURE(
        receiver.WriteZipped("qx333333.z05", "QX333333.005", Diff("E.LST", 0, 1, "E\r\n")));  // applied
    receiver.WriteIn("QXABCDEF.001", "no diff shape, beside an archive's name");
    receiver.WriteIn("QXABCDEF.A01", "not unpacked: no diff shape");
    receiver.WriteIn("QXABCDEF.TXT", "not 12 characters");
    const RunResult run = receiver.Update(c.config);
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_EQ(receiver.InFiles(), c.left);
    // This shows that the applied diffs really were applied; without it, files deleted unread
    // would pass as a correct clean-up.
    for (const char* list : {"A.LST", "B.LST", "E.LST"}) EXPECT_TRUE(Exists(receiver.List(list))) << list;
  }
}

// Once a fatal error (24) that stopped every run; now the archive waits in
// INPATH and the other diffs are applied.
TEST_F(UpdateRunTest, AnArchiverThatCannotStartIsReportedAndTheRunGoesOn) {
  ASSERT_NO_FATAL_FAILURE(
      receiver_.WriteZipped("QX111111.Z01", "QX111111.001", Diff("A.LST", 0, 1, "A\r\n")));
  receiver_.WriteIn("QX222222.001", Diff("B.LST", 0, 1, "B\r\n"));
  // COMSPEC is what makes the start itself fail, which is reported as "Fehlercode". With a working
  // shell, a missing unpacker would instead end with status 127 and be reported as "Status".
  const RunResult run =
      receiver_.Update({"OS2UNPACKERZIP=/nonexistent/unzip %A"}, {{"COMSPEC", "/nonexistent/sh"}});
  const std::string line =
      "QX111111.Z01 konnte nicht entpackt werden ! /nonexistent/unzip %A lieferte Fehlercode #2";
  EXPECT_EQ(run.exit_code, 10);
  // Only the beginning is compared, since the progress bar follows on the same line. It also shows
  // that the run went on to the other diff after the archive had failed.
  EXPECT_THAT(
      run.out,
      StartsWith(kStart + "Entpacke QX111111.Z01\nUntersuche: QX222222.001\nBearbeite: QX222222.001 "));
  EXPECT_EQ(run.err, line + "\n");
  EXPECT_THAT(receiver_.Log(), HasSubstr("? hh:mm:ss  " + line + "\r\n"));
  EXPECT_EQ(receiver_.Messages(), kRunHeader + "  hh:mm:ss  " + line + "\r\n");
  EXPECT_EQ(receiver_.InFiles(), std::vector<std::string>{"QX111111.Z01"});
  EXPECT_EQ(ReadFile(receiver_.List("B.LST")), "B\r\n");
}

// A regular file that cannot be opened still stops the run with (25); see
// hostile_e2e_test.cpp, which can take the permission away from root.
TEST_F(UpdateRunTest, DirectoryWithADiffNameIsRejected) {
  MakeDirectory(receiver_.In("QX123456.001"));
  const RunResult run = receiver_.Update();
  EXPECT_EQ(run.exit_code, 10);
  EXPECT_EQ(run.out, kStart + "\n");
  // The reason names the kind of file, not a header size or ID, and the exit code is 10 rather
  // than that of a run broken off.
  EXPECT_EQ(run.err, "QX123456.001 ist kein Diff ! Keine normale Datei: Verzeichnis\n");
}

TEST_F(UpdateRunTest, ListLogsGetOneHeaderPerSeriesAndRun) {
  receiver_.WriteList("ONE.LST", CrLfLines({"A", "B", "C"}), 1);
  receiver_.WriteIn("QX111111.001", Replace2nd("ONE.LST", 1, 2, 'X'));
  receiver_.WriteIn("QX111111.002", Replace2nd("ONE.LST", 2, 3, 'Y'));
  receiver_.WriteIn("QX111111.003", Replace2nd("ONE.LST", 3, 4, 'Z'));
  receiver_.WriteIn("QX222222.001", Replace2nd("TWO.LST", 1, 2, 'X'));  // pending: reported in its log
  const std::vector<std::string> config = {"LOGSTYLE=ONEFOREACH"};
  ASSERT_EQ(receiver_.Update(config).exit_code, 0);

  const std::string one = receiver_.Log("QX111111.LOG");
  // The header must stand at the very start of the log, and the count after it makes sure that the
  // three diffs of the series share it.
  EXPECT_EQ(one.find(kRunHeader), 0u);
  EXPECT_EQ(Count(one, kRunHeader), 1u);
  EXPECT_EQ(Count(one, "Bearbeite: QX111111.00"), 3u);
  EXPECT_EQ(Count(receiver_.Log("QX222222.LOG"), "? hh:mm:ss  QX222222.001: Bezugsliste fehlt !\r\n"), 1u);
  // With ONEFOREACH the general log keeps just the run's header and start line; what concerns a
  // diff goes into the log named after its series.
  EXPECT_EQ(receiver_.Log(), kRunHeader + "  hh:mm:ss  Aktualisiere Filelisten\r\n");
  EXPECT_EQ(ListDirectory(receiver_.Path("log")),
            (std::vector<std::string>{"QX111111.LOG", "QX222222.LOG", "kob.log"}))
      << "semaphores removed";

  receiver_.WriteIn("QX111111.004", Replace2nd("ONE.LST", 4, 5, 'W'));
  ASSERT_EQ(receiver_.Update(config).exit_code, 0);
  // A blank line sets off the header of a later run. The first header opens the file and has no
  // line break before it, so this pattern counts the second run's header alone.
  EXPECT_EQ(Count(receiver_.Log("QX111111.LOG"), "\r\n\r\n" + kRunHeader), 1u) << "the next run's header";
  EXPECT_EQ(ReadFile(receiver_.List("ONE.LST")), CrLfLines({"A", "W", "C"}));
}

// A header's Name comes from another system; it must stay a file name in
// LISTPATH, also where it would reach an archiver's command line.
TEST_F(UpdateRunTest, HostileListNamesTouchNothingOutsideListPath) {
  // Seen from lists, "../x" is this very file, so a name taken as a path would overwrite it with
  // "evil".
  WriteFile(receiver_.Path("x"), "outside\r\n");
  // The directory has to exist, or "a/b" would fail for want of it and the test would not show
  // that the name was refused.
  MakeDirectory(receiver_.List("a"));
  const std::map<std::string, std::string> names = {
      {"QX123456.001", "../x"}, {"QX123456.002", "-rf"}, {"QX123456.003", "a/b"},
      {"QX123456.004", ".."},   {"QX123456.005", ""},    {"QX123456.006", std::string("x\x1b[2J")}};
  // Complete diffs need no list beforehand, so nothing but the name can keep these from being
  // applied.
  for (const auto& [diff, list] : names) receiver_.WriteIn(diff, Diff(list, 0, 1, "evil\r\n"));
  // Packing is switched on because a list that was accepted would then have its name put into the
  // zip command, where "-rf" would read as an option.
  const RunResult run = receiver_.Update({"PACKLISTS=ZIP", "OS2PACKERZIP=zip -q %A %F"});
  EXPECT_EQ(run.exit_code, 10) << run.out;
  for (const auto& [diff, list] : names) {
    // The escape character must not reach the terminal as it is; the message shows it as <1B> and
    // leaves the printable rest alone.
    const std::string shown = list.find('\x1b') == std::string::npos ? list : "x<1B>[2J";
    // The added line break in front lets the pattern match the first line of standard error too,
    // which has none before it.
    EXPECT_EQ(Count("\n" + run.err, "\n" + diff + " ist kein Diff ! Ungültiger Listenname: " + shown + "\n"),
              1u)
        << diff;
  }
  EXPECT_EQ(ReadFile(receiver_.Path("x")), "outside\r\n");
  EXPECT_EQ(ListDirectory(receiver_.Path("lists")), std::vector<std::string>{"a"});
  EXPECT_TRUE(ListDirectory(receiver_.List("a")).empty());
  EXPECT_EQ(receiver_.InFiles().size(), names.size());
  // The root is listed as well, since a name that climbed out of lists could leave a new file
  // there without touching x.
  EXPECT_EQ(ListDirectory(receiver_.Root()), (std::vector<std::string>{"in", "lists", "log", "prog", "x"}));
}

TEST_F(UpdateRunTest, DamagedDiffIsReportedWhileAnotherSeriesApplies) {
  receiver_.WriteList("ONE.LST", CrLfLines({"A", "B", "C"}), 1);
  receiver_.WriteList("TWO.LST", CrLfLines({"A", "B", "C"}), 1);
  // The record keeps 3 bytes and wants to drop 30 more, 33 in all, but the list has 9. The fault
  // thus shows while the diff is being applied, after its header and OTime have been accepted.
  receiver_.WriteIn("QX111111.001", Diff("ONE.LST", 1, 2, Record(3, 30, 0) + Record(0, 0, 0)));
  receiver_.WriteIn("QX222222.001", Replace2nd("TWO.LST", 1, 2, 'X'));
  receiver_.WriteIn("QX222222.002", Replace2nd("TWO.LST", 2, 3, 'Y'));
  const std::string damage = "QX111111.001: Fehler im Diff ! Bezugsliste kürzer als die Datensätze angeben";
  for (int run_number = 1; run_number <= 2; ++run_number) {
    SCOPED_TRACE(run_number);
    const RunResult run = receiver_.Update();
    EXPECT_EQ(run.exit_code, 10) << run.out;
    // Said on standard error and in KOB.MSG by the first run of the day,
    // shown and logged by every run.
    const bool first = run_number == 1;
    EXPECT_EQ(Count("\n" + run.err, "\n" + damage + "\n"), first ? 1u : 0u) << run.err;
    EXPECT_EQ(Count("\n" + run.out, "\n" + damage + "\n"), first ? 0u : 1u) << run.out;
    // The log grows with each run, so it holds the line once after the first and twice after the
    // second, while KOB.MSG stays at one.
    EXPECT_EQ(Count(receiver_.Log(), "? hh:mm:ss  " + damage + "\r\n"), static_cast<std::size_t>(run_number));
    EXPECT_EQ(Count(receiver_.Messages(), "  hh:mm:ss  " + damage + "\r\n"), 1u) << "without WRITEMSG";
    // A damaged diff must not be listed among the pending ones too, with a reason such as a
    // missing list that would mislead the user.
    EXPECT_EQ(Count(run.out, "QX111111.001: Andere") + Count(run.out, "QX111111.001: Bezugs"), 0u);
    EXPECT_EQ(ReadFile(receiver_.List("ONE.LST")), CrLfLines({"A", "B", "C"}));
    EXPECT_EQ(FileTime(receiver_.List("ONE.LST")), Time(1));
    EXPECT_EQ(receiver_.InFiles(), std::vector<std::string>{"QX111111.001"});
  }
  EXPECT_EQ(ReadFile(receiver_.List("TWO.LST")), CrLfLines({"A", "Y", "C"}));
  EXPECT_EQ(FileTime(receiver_.List("TWO.LST")), Time(3));
  EXPECT_EQ(ListDirectory(receiver_.Path("lists")), (std::vector<std::string>{"ONE.LST", "TWO.LST"}));
}

TEST_F(UpdateRunTest, PackedListIsUnpackedUpdatedAndPackedAgain) {
  testing::ScopedTempDir scratch;
  WriteFile(scratch.Path("FILES.BBS"), CrLfLines({"A", "B", "C"}));
  // The time is set before zipping because the archive stores it: the unpacked list gets day 1
  // back from there, and the diff's OTime has to match it.
  SetFileTime(scratch.Path("FILES.BBS"), Day(1));
  ASSERT_EQ(system(("zip -j -q " + receiver_.List("FILES.ZIP") + " " + scratch.Path("FILES.BBS")).c_str()),
            0);
  receiver_.WriteIn("QX123456.002", Replace2nd("FILES.BBS", 1, 2, 'X'));
  const RunResult run = receiver_.Update({"PACKLISTS=ZIP", "OS2PACKERZIP=zip -q %A %F"});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  // The archive stands alone again, so the list unpacked for the update was removed once it had
  // been packed.
  EXPECT_EQ(ListDirectory(receiver_.Path("lists")), std::vector<std::string>{"FILES.ZIP"});
  // -o lets unzip replace the old FILES.BBS still in scratch without asking, so the checks below
  // read the content and time that came out of the new archive.
  ASSERT_EQ(system(("cd " + scratch.path() + " && unzip -o -qq " + receiver_.List("FILES.ZIP")).c_str()), 0);
  EXPECT_EQ(ReadFile(scratch.Path("FILES.BBS")), CrLfLines({"A", "X", "C"}));
  EXPECT_EQ(FileTime(scratch.Path("FILES.BBS")), Time(2));
}

}  // namespace
}  // namespace kob
