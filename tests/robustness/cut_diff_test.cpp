// Diffs that are not what their sender wrote: cut off at a record boundary
// or right behind the header (a partial copy), a complete diff cut anywhere,
// and a receiver list edited by hand with its time put back. A receiver
// must reject each with a "?" line, keep its list byte for byte with its
// time, and leave the diff in INPATH (it may still be arriving).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "e2e_util.h"
#include "list_reference.h"
#include "robustness_util.h"
#include "test_util.h"

namespace kob {
namespace {

using testing::AsWritten, testing::Day, testing::Exists, testing::HasSubstr, testing::ReadFile,
    testing::RunResult, testing::SenderAndReceiver, testing::Time, testing::WriteFile;

const std::string kOld = testing::ListText(300, "alt");
const std::string kNew = testing::EditedList(kOld, 29, "neu", 5);

// A sender and a receiver in step at day 1, and the change diff that MAKE
// writes for day 2.
class CutDiffTest : public ::testing::Test {
 protected:
  CutDiffTest() {
    const std::string failed = kob_.Publish(1, kOld);
    if (!failed.empty()) ADD_FAILURE() << failed;
    kob_.SetList(2, kNew);
    const RunResult make = kob_.Make();
    if (make.exit_code != 0) ADD_FAILURE() << make.out;
    diff_ = ReadFile(kob_.Out("QX123456.061"));
  }

  // Gives the receiver `list` at day 1 and `diff` in INPATH, runs the update
  // and checks that the diff was rejected and nothing else changed.
  void ExpectRejected(const std::string& list, const std::string& diff,
                      const std::vector<std::string>& named = {}) {
    WriteFile(kob_.Received(), list);
    testing::SetFileTime(kob_.Received(), Day(1));
    WriteFile(kob_.In("QX123456.061"), diff);
    testing::EraseIfExists(kob_.receiver().Path("log/kob.log"));
    const RunResult run = kob_.Update();
    const std::string screen = run.out + run.err;
    EXPECT_TRUE(ReadFile(kob_.Received()) == list)
        << "the list has " << ReadFile(kob_.Received()).size() << " bytes, not its " << list.size() << "\n"
        << screen;
    EXPECT_EQ(testing::FileTime(kob_.Received()), Time(1)) << screen;
    EXPECT_TRUE(Exists(kob_.In("QX123456.061"))) << "the diff must stay in INPATH";
    EXPECT_EQ(testing::ListDirectory(kob_.receiver().Path("lists")), std::vector<std::string>{"FILES.BBS"});
    const std::string log = ReadFile(kob_.receiver().Path("log/kob.log"));
    bool rejected = false;
    for (std::size_t at = log.find("\r\n? "); at != std::string::npos; at = log.find("\r\n? ", at + 1)) {
      rejected =
          rejected || log.substr(at, log.find("\r\n", at + 2) - at).find("QX123456.061") != std::string::npos;
    }
    EXPECT_TRUE(rejected) << "no \"?\" line names the diff:\n" << log;
    EXPECT_THAT(screen, HasSubstr("QX123456.061"));
    for (const std::string& text : named) EXPECT_THAT(screen, HasSubstr(text)) << text << "\n" << screen;
  }

  SenderAndReceiver kob_;
  std::string diff_;
};

// Where each record of a change diff begins, the header's end first.
std::vector<std::size_t> RecordStarts(const std::string& diff) {
  std::vector<std::size_t> starts;
  std::size_t at = 41;
  while (at + 12 <= diff.size()) {
    starts.push_back(at);
    const std::string record = diff.substr(at, 12);
    std::int64_t counts[3];
    for (int i = 0; i < 3; ++i) {
      std::uint32_t v = 0;
      for (int b = 3; b >= 0; --b) v = (v << 8) | static_cast<unsigned char>(record[4 * i + b]);
      counts[i] = static_cast<std::int32_t>(v);
    }
    const std::int64_t sum = counts[0] + counts[1] + counts[2];
    if (sum == 0) break;
    if (sum < 0) {
      starts.push_back(at + 12);           // behind the tail record: the tail text begins
      starts.push_back(diff.size() - 12);  // the end record behind the tail text
      break;
    }
    at += 12 + static_cast<std::size_t>(counts[2]);
  }
  return starts;
}

TEST_F(CutDiffTest, AChangeDiffCutAtAnyRecordBoundaryIsRejected) {
  const std::string replacing = testing::ReplacingDiff("FILES.BBS", 1, 2, kNew);
  for (const std::string& diff : {diff_, replacing}) {
    const std::vector<std::size_t> starts = RecordStarts(diff);
    ASSERT_GE(starts.size(), 3u) << "the diff should have several records";
    for (const std::size_t cut : starts) {
      SCOPED_TRACE("cut behind byte " + std::to_string(cut) + " of " + std::to_string(diff.size()));
      ExpectRejected(kOld, diff.substr(0, cut));
    }
  }
  // The whole diff still applies.
  WriteFile(kob_.In("QX123456.061"), diff_);
  ASSERT_EQ(kob_.Update().exit_code, 0);
  EXPECT_TRUE(ReadFile(kob_.Received()) == kNew);
}

// A change diff cut right behind its header is only its header, and so is
// the most common edit of a FILES.BBS, a download counter "12" becoming
// "13", when it is cut: NSize is then the old list's size. No sender
// writes a change diff without its end record; keeping the old text under
// the new time would put every later diff on the wrong text.
TEST_F(CutDiffTest, AChangeDiffOfItsHeaderAloneIsRejectedAlsoWhenTheListHasNSize) {
  std::string header = diff_.substr(0, 41);
  const std::string size = reference::Le32(static_cast<std::int32_t>(kOld.size()));
  header.replace(31, 4, size);
  ExpectRejected(kOld, header, {"Endedatensatz fehlt"});
}

// A cut that keeps the size: the lines that the missing records would change
// have as many bytes as their new versions, so the old list's rest makes up
// NSize exactly. Only the missing end record tells.
TEST_F(CutDiffTest, ACutThatKeepsTheSizeIsRejectedForItsMissingEndRecord) {
  const std::size_t line0 = kOld.find("\r\n") + 2;
  const std::size_t line10 = kOld.find("FILE10.ZIP");
  const std::size_t line10_end = kOld.find("\r\n", line10) + 2;
  const std::string new0 = "FILE0.ZIP  neu 0\r\n";
  const std::string new10 = "FILE10.ZIP  neu 10\r\n";
  ASSERT_EQ(new0.size(), line0);
  ASSERT_EQ(new10.size(), line10_end - line10);
  const auto n = [](std::size_t size) { return static_cast<std::int32_t>(size); };
  const std::string first = reference::Record(0, n(line0), n(new0.size())) + new0;
  const std::string body = first + reference::Record(n(line10 - line0), n(new10.size()), n(new10.size())) +
                           new10 + reference::Record(0, 0, 0);
  const std::string diff = testing::Diff("FILES.BBS", 1, 2, body);
  std::string whole = diff;
  whole.replace(31, 4, reference::Le32(n(kOld.size())));  // NSize
  const std::string cut = whole.substr(0, 41 + first.size());
  ASSERT_EQ(AsWritten(kOld, cut.substr(41)), std::nullopt);
  ExpectRejected(kOld, cut);
  WriteFile(kob_.In("QX123456.061"), whole);
  ASSERT_EQ(kob_.Update().exit_code, 0);
  EXPECT_TRUE(ReadFile(kob_.Received()) ==
              new0 + kOld.substr(line0, line10 - line0) + new10 + kOld.substr(line10_end));
}

// A complete diff cut anywhere in its body: a partial copy, or what an
// archiver extracted from a cut archive.
TEST_F(CutDiffTest, ACompleteDiffCutAnywhereIsRejected) {
  const std::string complete = testing::Diff("FILES.BBS", 0, 2, kNew);
  for (const std::size_t cut :
       {std::size_t{41}, std::size_t{4096}, complete.size() / 2, complete.size() - 1}) {
    SCOPED_TRACE("cut behind byte " + std::to_string(cut) + " of " + std::to_string(complete.size()));
    ExpectRejected(kOld, complete.substr(0, cut), {std::to_string(kNew.size()), std::to_string(cut - 41)});
  }
}

// The list edited by hand, its time put back: the diff's copy counts no
// longer meet the lines they were made for. The result would not have
// NSize bytes; the "?" line names both sizes. The diff changes the first
// line and leaves the rest of the list to its end record, as MAKE writes
// it for that change: MAKE's diff of the day-2 list ends with a tail, whose
// result has the same size on any list long enough for its counts.
TEST_F(CutDiffTest, ADiffThatWouldNotGiveNSizeBytesIsRejectedNamingBothSizes) {
  std::string intended;
  const std::string diff = testing::FirstLineDiff("FILES.BBS", 1, 2, kOld, "FILE0.ZIP  neu 0\r\n", &intended);
  ASSERT_EQ(reference::ApplyModelDiff(kOld, diff), intended);
  // An entry added by hand; one removed would make a count run past the
  // list's end, which is damage of another kind.
  std::string edited = kOld;
  edited.insert(edited.find("FILE7.ZIP"), "HAND.ZIP  von Hand eingetragen\r\n");
  const std::optional<std::string> result = AsWritten(edited, diff.substr(41));
  ASSERT_TRUE(result.has_value()) << "the diff must still fit the edited list by its counts";
  ASSERT_NE(result->size(), intended.size());
  ExpectRejected(edited, diff, {std::to_string(intended.size()), std::to_string(result->size())});
}

}  // namespace
}  // namespace kob
