// What a receiver takes from whoever can put a file into INPATH: a list is
// changed only by diffs of the series it belongs to (KOB.SER, SENDER=), and
// only by diffs whose times make sense. Every refused list stays byte for
// byte with its time, the refused diff stays in INPATH, and the real
// sender's next diff still applies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diff/diff_file.h"
#include "e2e_util.h"
#include "list_reference.h"
#include "test_util.h"

namespace kob {
namespace {

using testing::Config, testing::Count, testing::Day, testing::Diff, testing::Exists, testing::HasSubstr,
    testing::KobSetup, testing::ListDirectory, testing::MakeDirectory, testing::ReadFile, testing::RunResult,
    testing::Time, testing::WriteFile;

const std::string kList = "A.ZIP  eins\r\nB.ZIP  zwei\r\nC.ZIP  drei\r\n";
// A stranger's version of the same size: the most common edit of a list.
const std::string kForged = "A.ZIP  eins\r\nX.ZIP  frmd\r\nC.ZIP  drei\r\n";
const std::string kNext = "A.ZIP  eins\r\nB.ZIP  zwei\r\nC.ZIP  drei\r\nD.ZIP  vier\r\n";

// The real sender's change diff from kList (day `from`) to kNext (day `to`).
std::string NextDiff(int from, int to) {
  const std::string added = kNext.substr(kList.size());
  return Diff(
      "FILES.BBS", from, to,
      reference::Record(static_cast<std::int32_t>(kList.size()), 0, static_cast<std::int32_t>(added.size())) +
          added + reference::Record(0, 0, 0),
      static_cast<std::int32_t>(kNext.size()));
}

// A header made by hand: `patch` changes its 41 bytes.
std::string Patched(const std::string& diff, std::size_t at, const std::string& bytes) {
  std::string patched = diff;
  patched.replace(at, bytes.size(), bytes);
  return patched;
}

// A receiver whose FILES.BBS came with QX123456's complete diff of day 1.
class SeriesTest : public ::testing::Test {
 protected:
  SeriesTest() {
    testing::UseKobTimeZone();
    for (const char* dir : {"in", "lists", "log"}) MakeDirectory(kob_.Path(dir));
  }

  RunResult Update(const std::vector<std::string>& extra = {}, const std::vector<std::string>& args = {}) {
    std::vector<std::string> config = {"LOGNAME=log/kob.log", "INPATH=in", "LISTPATH=lists", "WRITEMSG"};
    config.insert(config.end(), extra.begin(), extra.end());
    kob_.WriteConfig(Config(config));
    return kob_.Run(args);
  }

  // The list as the real sender's first diff left it, bound to its series.
  void ReceiveFirstList() {
    WriteFile(In("QX123456.060"), Diff("FILES.BBS", 0, 1, kList));
    const RunResult run = Update();
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    ASSERT_EQ(ReadFile(List()), kList);
    // With the time and size the diff gave the list.
    ASSERT_EQ(ReadFile(SeriesFile()),
              "; KOB: die Serie (ADRESSE des Absenders) jeder empfangenen Liste, Zeit und Größe nach ihrem "
              "letzten Diff\n123456 FILES.BBS vom 01.03.2025 10:20:30, " +
                  std::to_string(kList.size()) + " Bytes\n");
  }

  void ExpectListUnchanged(const std::string& bytes, int day) const {
    EXPECT_EQ(ReadFile(List()), bytes);
    EXPECT_EQ(testing::FileTime(List()), Time(day));
    EXPECT_EQ(ListDirectory(kob_.Path("lists")), std::vector<std::string>{"FILES.BBS"});
  }

  std::string In(const std::string& name) const { return kob_.Path("in/" + name); }
  std::string List() const { return kob_.Path("lists/FILES.BBS"); }
  std::string SeriesFile() const { return kob_.ProgramDir() + "/KOB.SER"; }
  std::string Messages() const { return ReadFile(kob_.ProgramDir() + "/KOB.MSG"); }

  KobSetup kob_;
};

TEST_F(SeriesTest, ADiffOfAnotherSeriesIsRefusedForABoundList) {
  ReceiveFirstList();
  // Complete, newer: it would replace the list.
  WriteFile(In("QX999999.355"), Diff("FILES.BBS", 0, 3, kForged));
  WriteFile(In("QX123456.061"), NextDiff(1, 2));
  const RunResult run = Update();
  EXPECT_EQ(run.exit_code, 10) << run.out << run.err;
  const std::string refusal =
      "QX999999.355: FILES.BBS gehört zur Serie QX123456, nicht zu QX999999 ! Diff bleibt liegen.";
  EXPECT_EQ(Count(run.err, refusal + "\n"), 1u) << run.out << run.err;
  EXPECT_EQ(Count(Messages(), refusal + "\r\n"), 1u);
  EXPECT_EQ(ReadFile(List()), kNext) << "the real sender's diff applies";
  EXPECT_EQ(testing::FileTime(List()), Time(2));
  EXPECT_TRUE(Exists(In("QX999999.355"))) << "a refused diff stays";

  // Refused again at the next run, the list untouched; said once a day.
  const RunResult again = Update();
  EXPECT_EQ(again.exit_code, 10);
  EXPECT_EQ(Count(again.out, refusal + "\n"), 1u) << again.out;
  EXPECT_EQ(again.err, "");
  ExpectListUnchanged(kNext, 2);
}

// SENDER= pins a list before its first diff: a stranger's diff that comes
// first cannot take the name, whichever diff the directory gives first.
TEST_F(SeriesTest, SenderPinsAListBeforeItsFirstDiff) {
  WriteFile(In("QX999999.001"), Diff("FILES.BBS", 0, 3, kForged));
  WriteFile(In("QX123456.060"), Diff("FILES.BBS", 0, 1, kList));
  const RunResult run = Update({"SENDER=123456 FILES.BBS"});
  EXPECT_EQ(run.exit_code, 10) << run.out << run.err;
  EXPECT_EQ(Count(run.err, "QX999999.001: FILES.BBS gehört zur Serie QX123456, nicht zu QX999999 !"), 1u)
      << run.err;
  ExpectListUnchanged(kList, 1);
  EXPECT_THAT(ReadFile(SeriesFile()), HasSubstr("\n123456 FILES.BBS vom "));
}

// A sysop moves a list to a new series with SENDER=; the first diff of the
// new series that is applied makes that the binding, so that the line may
// go again, and the old series is refused from then on.
TEST_F(SeriesTest, SenderMovesAListToANewSeriesOnPurpose) {
  ReceiveFirstList();
  WriteFile(In("QX654321.001"), Diff("FILES.BBS", 0, 3, kForged));
  const RunResult moved = Update({"SENDER=654321 FILES.BBS"});
  EXPECT_EQ(moved.exit_code, 0) << moved.out << moved.err;
  ExpectListUnchanged(kForged, 3);
  EXPECT_THAT(ReadFile(SeriesFile()), HasSubstr("\n654321 FILES.BBS vom "));

  WriteFile(In("QX123456.061"), NextDiff(1, 4));
  const RunResult old_series = Update();
  EXPECT_EQ(Count(old_series.err, "QX123456.061: FILES.BBS gehört zur Serie QX654321, nicht zu QX123456 !"),
            1u)
      << old_series.err;
  ExpectListUnchanged(kForged, 3);
}

// Headers that no sender writes. A far-future NTime would make every later
// diff of the real sender look old; one dated more than 48 hours ahead
// waits until its time has come. The others are refused: no date at all,
// the change diff that keeps the list's time (OTime = NTime, visible in
// every diff's header) to change its text unseen, one whose NTime lies
// before its OTime, and a Name whose length byte says 200 (it was cut to 12
// characters and taken). Then the real sender's next diff applies.
TEST_F(SeriesTest, HeadersWithTimesOrNamesThatMakeNoSenseAreNotApplied) {
  ReceiveFirstList();
  const std::string forged_body =
      reference::Record(13, 13, 13) + "X.ZIP  frmd\r\n" + reference::Record(0, 0, 0);
  const auto n_size = static_cast<std::int32_t>(kForged.size());
  const std::string keeps_time = Diff("FILES.BBS", 1, 1, forged_body, n_size);
  const struct {
    const char* diff;
    std::string bytes;
    std::string line;
  } cases[] = {
      {"QX123456.100",
       Patched(Diff("FILES.BBS", 0, 1, kForged), 27,
               reference::Le32(static_cast<std::int32_t>(platform::PackDateTime({2100, 1, 1, 0, 0, 0})))),
       "QX123456.100: NTime 01.01.2100 00:00:00 liegt mehr als 48 Stunden in der Zukunft ! Diff bleibt "
       "liegen, "
       "bis seine Zeit gekommen ist."},
      {"QX123456.101", Patched(Diff("FILES.BBS", 0, 1, kForged), 27, "\xFF\xFF\xFF\xFF"),
       "QX123456.101 ist kein Diff ! NTime ist kein Datum: 31.15.2107 31:63:62"},
      {"QX123456.102", Patched(Diff("FILES.BBS", 0, 1, kForged), 27, "\xFF\xFF\x9F\xFF"),
       "QX123456.102 ist kein Diff ! NTime ist kein Datum: 31.12.2107 31:63:62"},
      {"QX123456.103", keeps_time,
       "QX123456.103 ist kein Diff ! NTime 01.03.2025 10:20:30 liegt nicht nach OTime 01.03.2025 10:20:30"},
      {"QX123456.104", Patched(keeps_time, 27, reference::Le32(static_cast<std::int32_t>(Time(1) - 1))),
       "QX123456.104 ist kein Diff ! NTime 01.03.2025 10:20:28 liegt nicht nach OTime 01.03.2025 10:20:30"},
      {"QX123456.105", Patched(keeps_time, 27, reference::Le32(0)),
       "QX123456.105 ist kein Diff ! NTime ist kein Datum: 00.00.1980 00:00:00"},
      {"QX123456.106", Patched(Diff("FILES.BBSXXX", 0, 3, kForged), 10, "\xC8"),
       "QX123456.106 ist kein Diff ! Namenslänge Ist/Höchstens: 200/12"},
  };
  for (const auto& c : cases) WriteFile(In(c.diff), c.bytes);
  WriteFile(In("QX123456.061"), NextDiff(1, 2));
  const RunResult run = Update();
  EXPECT_EQ(run.exit_code, 10) << run.out << run.err;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.diff);
    EXPECT_EQ(Count(run.err, c.line + "\n"), 1u) << run.err;
    EXPECT_TRUE(Exists(In(c.diff)));
  }
  EXPECT_THAT(Messages(), HasSubstr("QX123456.100: NTime 01.01.2100")) << "waits, reported";
  ExpectListUnchanged(kNext, 2);
  EXPECT_FALSE(Exists(kob_.Path("lists/FILES.BBSXXX")));

  const RunResult status = Update({}, {"--status"});
  EXPECT_THAT(status.out,
              HasSubstr("QX123456.100  Serie QX123456, FILES.BBS komplett -> 01.01.2100 00:00:00: wartet, "
                        "bis seine Zeit gekommen ist"));
}

// A list dated far ahead (by a diff taken before this check, or a touch)
// makes every later diff of its series look old: --check and --status say
// so.
TEST_F(SeriesTest, CheckAndStatusNameAListDatedFarAhead) {
  WriteFile(List(), kList);
  testing::SetFileTime(List(), {2100, 1, 1, 0, 0, 0});
  const RunResult check = Update({}, {"--check"});
  EXPECT_EQ(check.exit_code, 1);
  EXPECT_THAT(check.out,
              HasSubstr("Liste \"lists/FILES.BBS\" ist vom 01.01.2100 00:00:00, mehr als 48 Stunden in der "
                        "Zukunft !\n"));
  const RunResult status = Update({"SENDER=123456 FILES.BBS"}, {"--status"});  // a list by its pin
  EXPECT_THAT(status.out,
              HasSubstr("  FILES.BBS     01.01.2100 00:00:00  mehr als 48 Stunden in der Zukunft !\n"));
}

}  // namespace
}  // namespace kob
