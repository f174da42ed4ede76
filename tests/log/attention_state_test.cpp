/*
 * Covers the text form of attention entries and the file that keeps them. AttentionStateText turns
 * entries into tab-separated lines, and ParseAttentionState reads them back, returning 0 on
 * success or the number of the line it refuses. A text is taken whole or not at all. The file
 * functions are tested as a round trip through a temporary directory.
 */
#include "log/attention_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.h"

namespace kob::log {
namespace {

using testing::HasSubstr, testing::StartsWith;

// What is written is read back as it was, with control characters shown
// as <hex> so that a hostile file name cannot break a line or a field.
TEST(AttentionStateTest, EntriesAreReadBackAsTheyWereWritten) {
  const std::vector<AttentionEntry> entries = {
      {AttentionKind::kProblem, RunKind::kUpdate, "01.03.2025", "02.03.2025",
       "QX123456.005 vom 01.03.2025 10:20:30, 41 Bytes wartet", "QX123456.005: Andere Diffs fehlen ! | ; x"},
      {AttentionKind::kLeftover, RunKind::kUpdate, "28.02.2025", "28.02.2025", "QX123456.004", "schon"},
      {AttentionKind::kProblem, RunKind::kMake, "02.03.2025", "02.03.2025", "AFTERMAKE QX123456.Z61",
       "AFTERMAKE endete mit Status 1: htick"},
  };
  const std::string text = AttentionStateText(entries);
  EXPECT_THAT(text, StartsWith("; KOB: "));
  EXPECT_THAT(text, HasSubstr("\nProblem\tUpdate\t01.03.2025\t02.03.2025\tQX123456.005 vom "));
  std::vector<AttentionEntry> read;
  EXPECT_EQ(ParseAttentionState(text, &read), 0);
  EXPECT_EQ(read, entries);

  AttentionEntry hostile = entries[0];
  hostile.key = "QX123456\n005\t";
  hostile.text =
      "a\r\x1b"
      "b";
  // The vector still holds three entries from the first half here, so the count of one also shows
  // that parsing replaces the old contents instead of adding to them.
  ASSERT_EQ(ParseAttentionState(AttentionStateText({hostile}), &read), 0);
  ASSERT_EQ(read.size(), 1u);
  // The escape is one way: reading gives back the bracketed hex digits and not the line feed, so
  // such a key differs from the one that went in.
  EXPECT_EQ(read[0].key, "QX123456<0A>005<09>");
  EXPECT_EQ(read[0].text, "a<0D><1B>b");
}

TEST(AttentionStateTest, ALineThatIsNoEntryIsNamedAndNothingIsTaken) {
  const std::string good = "Problem\tUpdate\t01.03.2025\t01.03.2025\tkey\ttext";
  std::vector<AttentionEntry> read;
  ASSERT_EQ(ParseAttentionState("; heading\r\n\n" + good + "\r\n", &read), 0);
  EXPECT_EQ(read.size(), 1u) << "comments, empty lines and CR LF ends are fine";
  // An empty key is refused although all six fields are there. Lines count from 1, so the bad
  // second line gives 2.
  EXPECT_EQ(ParseAttentionState(good + "\nProblem\tUpdate\t01.03.2025\t01.03.2025\t\ttext\n", &read), 2);
  for (const char* line : {
           "Problem\tUpdate\t01.03.2025\t01.03.2025\tkey",              // a field missing
           "Problem\tUpdate\t01.03.2025\t01.03.2025\tkey\ttext\tmore",  // one too many
           "Problem Update 01.03.2025 01.03.2025 key text",             // blanks for tabs
           "Fehler\tUpdate\t01.03.2025\t01.03.2025\tkey\ttext",         // no kind
           "Rest\tupdate\t01.03.2025\t01.03.2025\tkey\ttext",           // no run
           "Rest\tMAKE\t1.3.2025\t01.03.2025\tkey\ttext",               // no date
           "Rest\tMAKE\t01.03.2025\t01-03-2025\tkey\ttext",
       }) {
    SCOPED_TRACE(line);
    // The good line in front proves the all-or-nothing rule: it parses by itself, yet nothing of
    // it may remain.
    EXPECT_EQ(ParseAttentionState(good + "\n" + line + "\n", &read), 2);
    EXPECT_TRUE(read.empty());
  }
}

TEST(AttentionStateTest, TheFileIsReplacedWholeAndAMissingOneHoldsNothing) {
  const testing::ScopedTempDir dir;
  const std::string path = dir.Path("KOB.ATT");
  EXPECT_FALSE(ReadAttentionFile(path).exists);
  const std::vector<AttentionEntry> entries = {
      {AttentionKind::kProblem, RunKind::kUpdate, "01.03.2025", "01.03.2025", "key", "text"}};
  WriteAttentionFile(path, entries);
  const AttentionFile file = ReadAttentionFile(path);
  EXPECT_TRUE(file.exists);
  EXPECT_EQ(file.entries, entries);
  EXPECT_EQ(file.damaged_line, 0);
  // A helper file left over from the replacing would show up here.
  EXPECT_EQ(testing::ListDirectory(dir.path()), std::vector<std::string>{"KOB.ATT"});
}

}  // namespace
}  // namespace kob::log
