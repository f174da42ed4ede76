// What MAKE writes, read by a reader of the record layout that shares no
// code with kob (tests/reference): every diff of a series of edits rebuilds the
// sender's list byte for byte, with the header's NTime and NSize, so any
// receiver that follows the format keeps in step, not only kob's own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_util.h"
#include "list_reference.h"
#include "robustness_util.h"
#include "test_util.h"

namespace kob {
namespace {

using reference::ApplyModelDiff, testing::AsWritten, testing::CrLfLines, testing::ListText, testing::ReadFile,
    testing::SenderAndReceiver, testing::Time;

TEST(ModelRoundTripTest, EveryDiffMakeWritesRebuildsTheListByTheRecordLayoutAlone) {
  const std::string base = ListText(400, "alt");
  std::string moved = base;
  moved.insert(0, "VORNE.ZIP  neu am Anfang\r\nNOCH.ZIP  einer\r\n");
  // A head that later days share, so that their edits travel as change diffs.
  const std::string head = ListText(200, "kopf");
  const struct {
    const char* what;
    std::string list;
    bool complete = false;  // the whole list, where a change body could not be smaller
  } days[] = {
      {"first run: complete", base, true},
      {"lines changed throughout", testing::EditedList(base, 23, "neu", 0)},
      {"lines put in front", moved},
      {"lines taken from the end", moved.substr(0, moved.size() / 2)},
      {"lines added at the end", moved.substr(0, moved.size() / 2) + ListText(50, "dazu")},
      {"everything replaced", ListText(300, "ganz anders"), true},
      {"an empty list", "", true},
      {"from empty to a few lines", CrLfLines({"A", "B", "C"}), true},
      {"a long head before them", head + CrLfLines({"A", "B", "C"}), true},
      {"Ctrl-Z padding behind the last line",
       head + CrLfLines({"A", "B", "C", "D"}) + std::string(60, '\x1a')},
      {"padding gone again", head + CrLfLines({"A", "X", "C", "D"})},
      {"long lines", head + CrLfLines({std::string(300, 'L'), "B", std::string(70000, 'M')})},
      {"LF line ends and a lone CR", head + "A\nB\rC\n"},
      {"a last line without CR LF", head + CrLfLines({"A", "B"}) + "C"},
      {"lines back to the start", base, true},
  };
  SenderAndReceiver kob;
  std::string previous;
  int day = 0;
  for (const auto& d : days) {
    ++day;
    SCOPED_TRACE(std::to_string(day) + ": " + d.what);
    kob.SetList(day, d.list);
    const testing::RunResult make = kob.Make();
    ASSERT_EQ(make.exit_code, 0) << make.out << make.err;
    const std::vector<std::string> made = testing::DiffFiles(kob.sender().Path("out"));
    ASSERT_EQ(made.size(), 1u);
    const std::string diff = ReadFile(kob.Out(made[0]));
    const reference::ModelHeader header = reference::ReadModelHeader(diff);
    EXPECT_TRUE(header.is_diff);
    EXPECT_EQ(header.name, "FILES.BBS");
    EXPECT_EQ(header.n_time, Time(day));
    EXPECT_EQ(header.n_size, static_cast<std::int32_t>(d.list.size()));
    EXPECT_EQ(header.o_time, d.complete ? 0 : Time(day - 1));
    const std::optional<std::string> rebuilt = ApplyModelDiff(previous, diff);
    ASSERT_TRUE(rebuilt.has_value()) << "not a whole diff of " << diff.size() << " bytes";
    EXPECT_TRUE(*rebuilt == d.list) << "rebuilt " << rebuilt->size() << " bytes of " << d.list.size();
    kob.Carry();
    const testing::RunResult update = kob.Update();
    ASSERT_EQ(update.exit_code, 0) << update.out << update.err;
    EXPECT_TRUE(ReadFile(kob.Received()) == d.list);
    EXPECT_EQ(testing::FileTime(kob.Received()), Time(day));
    previous = d.list;
  }
}

// The reader itself, on the worked examples of the format and on bodies
// that no sender writes whole.
TEST(ModelRoundTripTest, TheIndependentReaderFollowsTheRecordLayout) {
  using reference::Record;
  const std::string abc = CrLfLines({"A", "B", "C"});
  EXPECT_EQ(AsWritten(abc, Record(3, 3, 3) + "X\r\n" + Record(0, 0, 0)), CrLfLines({"A", "X", "C"}));
  EXPECT_EQ(AsWritten(CrLfLines({"A", "B"}), Record(3, 0, 0) + Record(0, 0, -1) + "C\r\n" + Record(0, 0, 0)),
            CrLfLines({"A", "C"}));
  EXPECT_EQ(AsWritten(CrLfLines({"B"}), Record(0, 0, -1) + "C\r\n" + Record(0, 0, 0)), CrLfLines({"C"}));
  EXPECT_EQ(AsWritten("", Record(0, 0, 0)), "");
  EXPECT_EQ(AsWritten(abc, Record(3, 0, 0) + Record(0, 0, -5)), "A\r\n");
  const struct {
    const char* what;
    std::string body;
  } broken[] = {
      {"no body", ""},
      {"a change block and no end record", Record(3, 3, 3) + "X\r\n"},
      {"a record cut off", Record(3, 3, 3) + "X\r\n" + Record(0, 0, 0).substr(0, 7)},
      {"insert text cut off", Record(3, 3, 3) + "X"},
      {"more old bytes than the list has", Record(9, 3, 0) + Record(0, 0, 0)},
      {"a negative count in a change block", Record(6, -3, 3) + "X\r\n" + Record(0, 0, 0)},
      {"a tail without its end record", Record(0, 0, -1) + "C\r\n"},
      {"bytes behind the end record", Record(0, 0, 0) + "junk"},
  };
  for (const auto& b : broken) {
    SCOPED_TRACE(b.what);
    EXPECT_EQ(AsWritten(abc, b.body), std::nullopt);
  }
  const std::string diff = testing::Diff("FILES.BBS", 1, 2, Record(3, 3, 3) + "X\r\n" + Record(0, 0, 0));
  EXPECT_EQ(ApplyModelDiff(abc, diff), std::nullopt) << "NSize is the body's size here, not the list's";
}

}  // namespace
}  // namespace kob
