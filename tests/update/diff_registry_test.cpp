/*
 * Tests the registry that holds each diff's state and header, the classification of a diff against
 * its list's time, and the report on diffs that are still pending. A diff enters through
 * RegisterDiff, and CacheHeader then adds its header; the chain lookup and the report both work
 * from what is stored there. The report compares the pending headers with the lists on disk and
 * separates diffs that wait from those done with or applied earlier. Times decide most of these
 * results, so the tests set file times explicitly.
 */
#include "update/diff_registry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

#include "frame/config.h"
#include "frame/errors.h"
#include "frame/text.h"
#include "log/log.h"
#include "log/message_file.h"
#include "receiver_fixture.h"
#include "test_util.h"

namespace kob::update {
namespace {

using testing::HasSubstr, testing::Not, testing::ReadFile;

TEST(DiffRegistry, StatesDecideWhetherADiffIsDue) {
  struct Case {
    const char* what;
    DiffState state;
    // What a second RegisterDiff returns: new and examined diffs may be tried again, applied and
    // rejected ones may not.
    bool due;
    bool is_new;
    bool is_applied;
  };
  const std::vector<Case> cases = {
      {"new", DiffState::kNew, true, true, false},
      {"examined", DiffState::kExamined, true, false, false},
      {"applied", DiffState::kApplied, false, false, true},
      {"rejected", DiffState::kRejected, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DiffRegistry registry;
    // A name not seen before is due at once. The state set next decides what the second
    // registration returns.
    EXPECT_TRUE(registry.RegisterDiff("QX123456.001"));
    registry.SetDiffState("QX123456.001", c.state);
    EXPECT_EQ(registry.RegisterDiff("QX123456.001"), c.due);
    EXPECT_EQ(registry.IsNewDiff("QX123456.001"), c.is_new);
    EXPECT_EQ(registry.IsAppliedDiff("QX123456.001"), c.is_applied);
    EXPECT_EQ(registry.entries().size(), 1u) << "registered once";
  }
}

TEST(DiffRegistry, KeepsRegistrationOrderAndExactNames) {
  DiffRegistry registry;
  // The names are not in sorted order and two differ only in case, so sorting them or folding case
  // would show in the comparison below.
  for (const char* name : {"QX123456.003", "QX123456.001", "qx123456.001", "QX123456.002"}) {
    EXPECT_TRUE(registry.RegisterDiff(name));
  }
  registry.MarkExamined("QX123456.001");
  registry.SetDiffState("QX999999.001", DiffState::kApplied);  // unknown: no effect
  registry.MarkExamined("QX999999.001");
  std::vector<std::string> names;
  for (const DiffEntry& entry : registry.entries()) names.push_back(entry.name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"QX123456.003", "QX123456.001", "qx123456.001", "QX123456.002"}));
  // Index 1 is the upper-case name that was marked. Index 2, the same name in lower case, must not
  // have changed with it.
  EXPECT_EQ(registry.entries()[1].state, DiffState::kExamined);
  EXPECT_EQ(registry.entries()[2].state, DiffState::kNew);
  // An unknown name answers false to both questions, so a false IsNewDiff alone does not mean that
  // the diff has been examined.
  EXPECT_FALSE(registry.IsNewDiff("QX999999.001"));
  EXPECT_FALSE(registry.IsAppliedDiff("QX999999.001"));

  registry.Clear();
  EXPECT_TRUE(registry.entries().empty());
  EXPECT_TRUE(registry.IsNewDiff("QX123456.003") == false);
}

// The chain lookup only matches times, so small numbers will do for them. An o_time of 0 makes the
// header that of a complete diff.
diff::DiffHeader ChangeHeader(const std::string& list, platform::PackedTime o_time,
                              platform::PackedTime n_time) {
  diff::DiffHeader header = diff::NewDiffHeader(list, 0);
  header.OTime = o_time;
  header.NTime = n_time;
  return header;
}

// After a diff is applied, the next diff of its list is the one whose OTime
// is the list's new time: found among the headers cached so far, however
// many diffs there are, and only while it is due.
TEST(DiffRegistry, FollowsAListsChainThroughTheCachedHeaders) {
  DiffRegistry registry;
  const platform::EntryVersion version{};
  // For FILES.LST, QX123456.003 leads from time 2 to 3 and QX123456.004 from 3 to 4. They are
  // registered in the opposite order, so position does not give the chain away. QX123456.005 is
  // registered but gets no header.
  for (const char* name : {"QX123456.004", "QX123456.003", "QX654321.003", "QX123456.099", "QX123456.005"}) {
    registry.RegisterDiff(name);
  }
  registry.CacheHeader("QX123456.004", ChangeHeader("FILES.LST", 3, 4), version);
  registry.CacheHeader("QX123456.003", ChangeHeader("FILES.LST", 2, 3), version);
  registry.CacheHeader("QX654321.003", ChangeHeader("OTHER.LST", 2, 3), version);
  registry.CacheHeader("QX123456.099", ChangeHeader("FILES.LST", 0, 9), version);  // a complete diff
  // Its OTime is 4, so it would answer the query for 4 below if CacheHeader made entries for names
  // that were not registered.
  registry.CacheHeader("QX999999.001", ChangeHeader("FILES.LST", 4, 5), version);  // unknown: no effect
  EXPECT_EQ(registry.NextInChain("FILES.LST", 2), "QX123456.003");
  EXPECT_EQ(registry.NextInChain("OTHER.LST", 2), "QX654321.003");
  EXPECT_EQ(registry.NextInChain("FILES.LST", 3), "QX123456.004");
  EXPECT_EQ(registry.NextInChain("FILES.LST", 4), std::nullopt) << "QX123456.005 was not read yet";
  EXPECT_EQ(registry.NextInChain("FILES.LST", 0), std::nullopt) << "a complete diff is no link";
  EXPECT_EQ(registry.NextInChain("files.lst", 2), std::nullopt) << "list names compare exactly";
  // An examined diff is still due and stays in the chain: one that did not fit earlier may fit
  // once its predecessor has been applied.
  registry.MarkExamined("QX123456.003");
  EXPECT_EQ(registry.NextInChain("FILES.LST", 2), "QX123456.003");
  for (const DiffState state : {DiffState::kApplied, DiffState::kRejected}) {
    registry.SetDiffState("QX123456.003", state);
    EXPECT_EQ(registry.NextInChain("FILES.LST", 2), std::nullopt);
  }
  // Stops the test if the entry is gone, before the pointer is used in the next line.
  ASSERT_NE(registry.Find("QX123456.004"), nullptr);
  EXPECT_EQ(registry.Find("QX123456.004")->header->OTime, 3u);
  EXPECT_FALSE(registry.Find("QX123456.005")->header.has_value());
  EXPECT_EQ(registry.Find("QX999999.001"), nullptr);
  // The cached headers go with the entries: the query for time 3 found QX123456.004 before this
  // call.
  registry.Clear();
  EXPECT_EQ(registry.NextInChain("FILES.LST", 3), std::nullopt);
}

TEST(ClassifyPendingDiff, FirstMatchingRowApplies) {
  // Only day and hour vary, within May 2024. The change diff leads from the 10th to the 20th, both
  // at 12.
  const auto at = [](int day, int hour) { return platform::PackDateTime({2024, 5, day, hour, 0, 0}); };
  diff::DiffHeader change;
  change.OTime = at(10, 12);
  change.NTime = at(20, 12);
  diff::DiffHeader complete;
  // No list time lies before 0, so a complete diff cannot be told to wait for other diffs.
  complete.OTime = 0;
  complete.NTime = at(20, 12);
  struct Case {
    const char* what;
    // Refers to one of the two headers above, which outlive the table.
    const diff::DiffHeader& header;
    platform::PackedTime list_time;
    PendingFinding expected;
  };
  // A list time of 0 stands for a missing list and is also below OTime, so that row must be tested
  // before the one for missing diffs. The 20th equals NTime and is done, the 21st is past it and
  // makes the diff superfluous, and the 15th gives no finding although the diff does not fit.
  // Compared as a signed number, the 2050 value would be negative and come before OTime.
  const std::vector<Case> cases = {
      {"list missing", change, 0, PendingFinding::kListMissing},
      {"list before OTime", change, at(9, 12), PendingFinding::kOthersMissing},
      {"list after NTime", change, at(21, 12), PendingFinding::kSuperfluous},
      {"list at NTime", change, at(20, 12), PendingFinding::kAlreadyDone},
      {"list at OTime", change, at(10, 12), PendingFinding::kNone},
      {"list between the times", change, at(15, 12), PendingFinding::kNone},
      {"complete diff, newer list", complete, at(21, 12), PendingFinding::kSuperfluous},
      {"complete diff, list at NTime", complete, at(20, 12), PendingFinding::kAlreadyDone},
      // Chronological also beyond 2043, where the packed value's top bit is set.
      {"list in 2050 after NTime", change, platform::PackDateTime({2050, 1, 1, 0, 0, 0}),
       PendingFinding::kSuperfluous},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ClassifyPendingDiff(c.list_time, c.header), c.expected);
  }
  EXPECT_EQ(FindingSuffix(PendingFinding::kListMissing), ": Bezugsliste fehlt !");
  EXPECT_EQ(FindingSuffix(PendingFinding::kOthersMissing), ": Andere Diffs fehlen !");
  EXPECT_EQ(FindingSuffix(PendingFinding::kSuperfluous), ": Diff überflüssig !");
  EXPECT_EQ(FindingSuffix(PendingFinding::kAlreadyDone), ": Diff schon bearbeitet !");
  EXPECT_EQ(FindingSuffix(PendingFinding::kNone), "");
}

// Sets up diffs both as files in the input directory and as registry entries, the way the report
// meets them after the passes.
class ReportPendingDiffsTest : public ReceiverFixture {
 protected:
  // Writes a header without a body, which is enough for the report. RegisterDiff has to come
  // before CacheHeader, because caching for an unknown name has no effect. The default n_size of 0
  // does not match the three-byte lists used below, so a diff counts as applied earlier only where
  // a test passes 3.
  void WriteDiff(const std::string& name, const std::string& list, platform::PackedTime o_time,
                 platform::PackedTime n_time, std::int32_t n_size = 0) {
    diff::DiffHeader header = diff::NewDiffHeader(list, n_size);
    header.OTime = o_time;
    header.NTime = n_time;
    const diff::HeaderBytes bytes = diff::EncodeHeader(header);
    testing::WriteFile(dir_.Path("in/" + name), std::string(bytes.begin(), bytes.end()));
    registry_.RegisterDiff(name);
    registry_.CacheHeader(name, header, {});  // as the run keeps the header it accepted
  }

  DiffRegistry registry_;
};

TEST_F(ReportPendingDiffsTest, ReportsPendingDiffsOnlyAndWritesMessagesWithWriteMsg) {
  const platform::DateTime list_date{2024, 5, 10, 12, 0, 0};
  testing::WriteFile(dir_.Path("lists/FILES.LST"), "A\r\n");
  testing::SetFileTime(dir_.Path("lists/FILES.LST"), list_date);
  const platform::PackedTime list_time = platform::PackDateTime(list_date);
  WriteDiff("QX123456.001", "FILES.LST", list_time + 1, list_time + 2);  // waits for a predecessor
  WriteDiff("QX123456.002", "OTHER.LST", 5, 6);                          // no such list
  WriteDiff("QX123456.003", "FILES.LST", 1, 2);                          // applied: passed over
  WriteDiff("QX123456.004", "FILES.LST", 1, 2);                          // rejected: passed over
  registry_.MarkExamined("QX123456.001");
  // With times 1 and 2, far before the list's, both diffs would be reported as superfluous if
  // their states did not exclude them.
  registry_.SetDiffState("QX123456.003", DiffState::kApplied);
  registry_.SetDiffState("QX123456.004", DiffState::kRejected);

  settings_.WriteMsg = true;
  ReportPendingDiffs(settings_, registry_);
  // Closed before it is read, so that its text has reached the disk.
  log::CloseMessageFile();
  const std::string log = testing::MaskTimes(ReadFile(settings_.LogName));
  EXPECT_THAT(log, HasSubstr("? hh:mm:ss  QX123456.001: Andere Diffs fehlen !\r\n"));
  EXPECT_THAT(log, HasSubstr("? hh:mm:ss  QX123456.002: Bezugsliste fehlt !\r\n"));
  EXPECT_THAT(log, Not(HasSubstr("QX123456.003")));
  EXPECT_THAT(log, Not(HasSubstr("QX123456.004")));
  const std::string messages = testing::MaskTimes(ReadFile(dir_.Path("KOB.MSG")));
  // The whole file is compared, so a further line or a second heading would fail the test.
  EXPECT_EQ(messages,
            "----------  dd.mm.yyyy KOB V1.73 für OS2\r\n"
            "  hh:mm:ss  QX123456.001: Andere Diffs fehlen !\r\n"
            "  hh:mm:ss  QX123456.002: Bezugsliste fehlt !\r\n");

  settings_.WriteMsg = false;
  // Emptied first, so that whatever is found afterwards comes from the second report.
  testing::WriteFile(dir_.Path("KOB.MSG"), "");
  ReportPendingDiffs(settings_, registry_);
  EXPECT_EQ(ReadFile(dir_.Path("KOB.MSG")), "");
}

// The header read in the passes is the one reported on, even when the file
// has gone or changed since (a diff still being written).
TEST_F(ReportPendingDiffsTest, ReportsOnTheCachedHeader) {
  WriteDiff("QX123456.001", "FILES.LST", 5, 6);
  registry_.CacheHeader("QX123456.001", ChangeHeader("OTHER.LST", 5, 6), {});
  // With the file gone, the report can take the header only from the registry.
  testing::EraseIfExists(dir_.Path("in/QX123456.001"));
  ReportPendingDiffs(settings_, registry_);
  EXPECT_THAT(ReadFile(settings_.LogName), HasSubstr("QX123456.001: Bezugsliste fehlt !"));
}

// What the report finds done with: the list is as new as the diff's NTime or
// newer. Its archive has nothing left to give. A diff whose result the list
// is (its NTime and NSize) was applied by a run stopped before its clean-up:
// on a system without an own list it is cleaned up now, not reported.
TEST_F(ReportPendingDiffsTest, TellsTheDiffsThatAreDoneWith) {
  const platform::DateTime list_date{2024, 5, 10, 12, 0, 0};
  testing::WriteFile(dir_.Path("lists/FILES.LST"), "A\r\n");
  testing::SetFileTime(dir_.Path("lists/FILES.LST"), list_date);
  const platform::PackedTime list_time = platform::PackDateTime(list_date);
  WriteDiff("QX123456.001", "FILES.LST", list_time - 4, list_time - 2);  // superfluous
  // Its NTime is the list's time, but its NSize is 0 and the list has 3 bytes, so the list is not
  // taken for this diff's result. QX123456.005 has the same times and an NSize of 3, and that
  // alone makes it one applied earlier.
  WriteDiff("QX123456.002", "FILES.LST", list_time - 2, list_time);      // already processed
  WriteDiff("QX123456.003", "FILES.LST", list_time + 2, list_time + 4);  // waits
  WriteDiff("QX123456.004", "MISSING.LST", 1, 2);                        // no list
  WriteDiff("QX123456.005", "FILES.LST", list_time - 2, list_time, 3);   // applied before
  WriteDiff("QX123456.006", "FILES.LST", 0, list_time, 3);               // applied before, complete
  // The set of diffs done with is the same in both passes. The setting changes only QX123456.005
  // and .006: without an own list they go to applied_earlier for cleaning up, with one they are
  // reported like QX123456.002.
  for (const bool own_list : {false, true}) {
    SCOPED_TRACE(own_list);
    settings_.MyOwn = own_list ? "OWN.LST" : "";
    // Each pass starts with an empty log. Otherwise the clean-up lines of the first pass would
    // break the negative match in the second.
    testing::WriteFile(settings_.LogName, "");
    const PendingReport report = ReportPendingDiffs(settings_, registry_);
    EXPECT_EQ(report.done, (std::unordered_set<std::string>{"QX123456.001", "QX123456.002", "QX123456.005",
                                                            "QX123456.006"}));
    const std::string log = ReadFile(settings_.LogName);
    for (const char* name : {"QX123456.005", "QX123456.006"}) {
      const std::string cleaned =
          std::string(name) + ": Diff schon bearbeitet, Rest eines abgebrochenen Laufs: wird entfernt";
      const std::string reported = std::string(name) + ": Diff schon bearbeitet !";
      EXPECT_THAT(log, HasSubstr(own_list ? reported : cleaned));
      EXPECT_THAT(log, Not(HasSubstr(own_list ? cleaned : reported)));
    }
    const std::vector<std::string> applied_earlier = {"QX123456.005", "QX123456.006"};
    EXPECT_EQ(report.applied_earlier, own_list ? std::vector<std::string>{} : applied_earlier);
  }
}

// A diff that still waits after WAITDAYS days, by the time of the file it
// arrived in, needs a person, unless its list was changed here (that list
// is the problem); a diff done with whose list is as its last diff left it
// is a leftover.
TEST_F(ReportPendingDiffsTest, SaysWhatNeedsAPersonAndWhatIsLeftOver) {
  const platform::DateTime list_date{2024, 5, 10, 12, 0, 0};
  for (const char* list : {"FILES.LST", "EDITED.LST"}) {
    testing::WriteFile(dir_.Path(std::string("lists/") + list), "A\r\n");
    testing::SetFileTime(dir_.Path(std::string("lists/") + list), list_date);
  }
  const platform::PackedTime t = platform::PackDateTime(list_date);
  // Sets the file's time back from now by days of 24 hours, because the report measures the wait
  // by file time and not by the times in the header.
  const auto days_back = [&](const std::string& name, int days) {
    std::filesystem::last_write_time(dir_.Path("in/" + name), std::filesystem::file_time_type::clock::now() -
                                                                  std::chrono::hours(24 * days));
  };
  WriteDiff("QX123456.001", "FILES.LST", t + 2, t + 4);  // waits 5 days
  days_back("QX123456.001", 5);
  WriteDiff("QX123456.002", "FILES.LST", t + 4, t + 6);  // waits, but only 1 day
  days_back("QX123456.002", 1);
  // The list's time t lies between t - 2 and t + 2, for which the classification has no finding.
  // After more than WAITDAYS days the report speaks up all the same and names the list's time.
  WriteDiff("QX123456.003", "FILES.LST", t - 2, t + 2);  // between, 5 days
  days_back("QX123456.003", 5);
  WriteDiff("QX123456.004", "FILES.LST", t - 4, t - 2);  // superfluous
  WriteDiff("QX123456.005", "MISSING.LST", t, t + 2);    // new itself, from an archive 4 days old
  // The diff file was written just now, so by its own time it would not have waited at all. The
  // archive's 4 days count instead and exceed the limit of 3.
  testing::WriteFile(dir_.Path("in/QX123456.Z05"), "archive");
  days_back("QX123456.Z05", 4);
  WriteDiff("QX222222.001", "EDITED.LST", t + 2, t + 4);  // 5 days, list changed here
  days_back("QX222222.001", 5);
  WriteDiff("QX222222.002", "EDITED.LST", t - 4, t - 2);  // superfluous for an edited list
  // The callback gives the archive a diff came from, or an empty path if there is none. The first
  // set names lists that are as their last diff left them, the second those changed here.
  const ReportContext context{
      [&](const std::string& name) { return name == "QX123456.005" ? dir_.Path("in/QX123456.Z05") : ""; },
      {"FILES.LST"},
      {"EDITED.LST"}};
  PendingReport report;
  const testing::Shown shown =
      testing::ShownOnBoth([&] { report = ReportPendingDiffs(settings_, registry_, context); });
  // Read back from the file, so the expected date reflects the time actually stored. QX123456.003
  // was set back by 5 days as well and shares this date.
  const std::string since5 =
      frame::DateText(platform::UnpackDateTime(testing::FileTime(dir_.Path("in/QX123456.001"))));
  const std::string since4 =
      frame::DateText(platform::UnpackDateTime(testing::FileTime(dir_.Path("in/QX123456.Z05"))));
  // What needs a person goes to standard error, the other findings to standard output.
  // QX123456.002 stays off the error output because it has waited only 1 day, QX222222.001 because
  // its list was changed here, although it has waited 5.
  EXPECT_EQ(
      shown.err,
      "QX123456.001: Andere Diffs fehlen ! Wartet seit dem " + since5 +
          " (WAITDAYS=3).\n"
          "QX123456.003: Diff passt nicht: FILES.LST vom 10.05.2024 12:00:00 liegt zwischen Alt und Neu ! "
          "Wartet seit dem " +
          since5 +
          " (WAITDAYS=3).\n"
          "QX123456.005: Bezugsliste fehlt ! Wartet seit dem " +
          since4 + " (WAITDAYS=3).\n");
  EXPECT_EQ(shown.out,
            "QX123456.002: Andere Diffs fehlen !\n"
            "QX123456.004: Diff überflüssig !\n"
            "QX222222.001: Andere Diffs fehlen !\n"
            "QX222222.002: Diff überflüssig !\n");
  // QX222222.002 is just as superfluous, but its list was edited, so it is done with and still no
  // leftover.
  EXPECT_EQ(report.leftovers, std::unordered_set<std::string>{"QX123456.004"});
  EXPECT_EQ(report.done, (std::unordered_set<std::string>{"QX123456.004", "QX222222.002"}));

  // Waits of 5 and 4 days are within a limit of 6, so the same diffs no longer reach standard
  // error.
  settings_.WaitDays = 6;
  const testing::Shown patient =
      testing::ShownOnBoth([&] { ReportPendingDiffs(settings_, registry_, context); });
  EXPECT_EQ(patient.err, "") << "WAITDAYS=6";
}

// A list that is there but cannot be opened is no missing list.
TEST_F(ReportPendingDiffsTest, AListThatDoesNotOpenIsARuntimeError) {
  // A directory in the list's place makes opening fail for another reason than absence, so
  // "Bezugsliste fehlt" would be a wrong report.
  testing::MakeDirectory(dir_.Path("lists/FILES.LST"));
  WriteDiff("QX123456.001", "FILES.LST", 5, 6);
  EXPECT_THROW(ReportPendingDiffs(settings_, registry_), frame::RuntimeError);
}

}  // namespace
}  // namespace kob::update
