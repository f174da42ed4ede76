#include "compare/diff_choice.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "line_source.h"
#include "list_reference.h"
#include "platform/error_number.h"
#include "platform/file.h"
#include "test_util.h"

namespace kob::compare {
namespace {

using reference::ApplyChangeBody;
using reference::GreedyChangeBody;
using reference::SplitList;

struct Choice {
  ChosenBody chosen;
  std::string body;
};

class DiffChoiceTest : public ::testing::Test {
 protected:
  Choice Choose(const std::string& current, const std::string& kept, DiffStyle style) {
    testing::WriteFile(dir_.Path("LIST.BBS"), current);
    testing::WriteFile(dir_.Path("KEPT.BBS"), kept);
    platform::File current_file, kept_file, diff;
    EXPECT_EQ(platform::File::OpenExisting(dir_.Path("LIST.BBS"), platform::OpenMode::kRead, &current_file),
              platform::kOk);
    EXPECT_EQ(platform::File::OpenExisting(dir_.Path("KEPT.BBS"), platform::OpenMode::kRead, &kept_file),
              platform::kOk);
    EXPECT_EQ(platform::File::Create(dir_.Path("QX.001"), &diff), platform::kOk);
    int restarts = 0;
    const DiffTarget target{&diff, [&] {
                              ++restarts;
                              EXPECT_EQ(platform::File::Create(dir_.Path("QX.001"), &diff), platform::kOk);
                            }};
    Choice choice;
    choice.chosen = WriteChosenBody(&current_file, &kept_file, target, style, nullptr);
    EXPECT_EQ(diff.Close(), platform::kOk);
    choice.body = testing::ReadFile(dir_.Path("QX.001"));
    EXPECT_EQ(restarts, 0);
    if (choice.chosen.outcome == ChoiceOutcome::kChangeDiff) {
      EXPECT_EQ(choice.chosen.body_bytes, static_cast<std::int64_t>(choice.body.size()));
      EXPECT_EQ(ApplyChangeBody(kept, choice.body), current);
      EXPECT_LE(choice.chosen.body_bytes, static_cast<std::int64_t>(current.size()));
    }
    return choice;
  }

  // A kept copy and the current list, named for the trace.
  struct ListPair {
    std::string name;
    std::string kept;
    std::string current;
  };
  void ExpectTheSmallestBodyRebuilds(const std::vector<ListPair>& pairs);

  testing::ScopedTempDir dir_;
};

// An entry: a head line, description lines, and the blank line and
// separator that every entry ends with.
std::string Entry(int n) {
  const std::string id = std::to_string(n);
  return "FILE" + id + ".COM    1.0" + id + "  0 0   3  22 2B22  01/25/87 Author " + id + "\r\n" +
         "  WP     Does this and that with the screen, number " + id + "\r\n" +
         "  HLP=Y  and more of it.\r\n" + "  CFG=N  \r\n" + "\r\n" + "----\r\n";
}

std::string Entries(int from, int to) {
  std::string list;
  for (int n = from; n < to; ++n) list += Entry(n);
  return list;
}

// Lines that each occur once.
std::string Unique(int from, int to) {
  std::string list;
  for (int n = from; n < to; ++n)
    list += "FILE" + std::to_string(n) + ".ZIP  a file of number " + std::to_string(n) + "\r\n";
  return list;
}

// Behind an inserted entry the look-ahead anchors on the repeated blank
// line and separator and sends every later entry again; the anchored body
// carries the new entry alone.
TEST_F(DiffChoiceTest, TheCascadeOfARepeatedSeparatorStaysSmall) {
  struct Case {
    const char* name;
    std::string current;
    std::int64_t changed;  // the bytes of the entries inserted or removed
  };
  const Case cases[] = {
      {"entry inserted", Entries(0, 2) + Entry(1000) + Entries(2, 300),
       static_cast<std::int64_t>(Entry(1000).size())},
      {"entries removed", Entries(0, 100) + Entries(103, 300), 0},
  };
  const std::string kept = Entries(0, 300);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Choice choice = Choose(c.current, kept, DiffStyle::kLookAhead);
    ASSERT_EQ(choice.chosen.outcome, ChoiceOutcome::kChangeDiff);
    EXPECT_EQ(choice.chosen.kind, BodyKind::kAnchored);
    EXPECT_GT(GreedyChangeBody(SplitList(c.current), SplitList(kept))->size(), kept.size() / 2);
    EXPECT_LT(choice.chosen.body_bytes, c.changed + 100);
  }
}

// Where the look-ahead's body is not twice as large, or not 4 KB larger,
// than the anchored one, its bytes are posted as they are.
TEST_F(DiffChoiceTest, BodiesNearTheBestKeepTheLookAheadsBytes) {
  struct Case {
    const char* name;
    std::string kept, current;
  };
  std::string edited = Entries(0, 300);
  edited.replace(edited.find("number 17"), 9, "numero 17");
  edited.replace(edited.find("Author 200"), 10, "Writer 200");
  const Case cases[] = {
      {"a small cascade", Entries(0, 20), Entries(0, 2) + Entry(1000) + Entries(2, 20)},
      {"edited lines", Entries(0, 300), edited},
      {"unique lines removed", Unique(0, 2000), Unique(0, 700) + Unique(760, 2000)},
      {"unique lines replaced", Unique(0, 2000), Unique(0, 700) + Unique(5000, 5300) + Unique(1000, 2000)},
      {"entries appended", Entries(0, 300), Entries(0, 320)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Choice choice = Choose(c.current, c.kept, DiffStyle::kLookAhead);
    ASSERT_EQ(choice.chosen.outcome, ChoiceOutcome::kChangeDiff);
    EXPECT_EQ(choice.chosen.kind, BodyKind::kLookAhead);
    EXPECT_EQ(choice.body, GreedyChangeBody(SplitList(c.current), SplitList(c.kept)));
  }
}

// A block of changed lines longer than the 3000 lines the original
// comparison could look ahead, in the middle of a list: the look-ahead's own
// body, the same as the plain model's, and the block alone travels. Beyond
// the window, the look-ahead gives the window up and goes on behind it: the
// block still travels alone.
TEST_F(DiffChoiceTest, ALongChangedBlockTravelsAsAChangeDiff) {
  std::string kept, current, beyond;
  for (int n = 0; n < 60000; ++n) {
    const std::string line =
        "FILE" + std::to_string(n) + ".ZIP  description " + std::to_string(n % 7) + "\r\n";
    kept += line;
    const bool in_block = n >= 20000 && n < 25000;
    current += in_block ? "NEW" + line : line;
    beyond += n >= 10000 && n < 45000 ? "NEW" + line : line;
  }
  const Choice choice = Choose(current, kept, DiffStyle::kLookAhead);
  ASSERT_EQ(choice.chosen.outcome, ChoiceOutcome::kChangeDiff);
  EXPECT_EQ(choice.chosen.kind, BodyKind::kLookAhead);
  EXPECT_EQ(choice.body, GreedyChangeBody(SplitList(current), SplitList(kept)));
  EXPECT_LT(choice.body.size(), current.size() / 10);

  const Choice overflowed = Choose(beyond, kept, DiffStyle::kLookAhead);
  ASSERT_EQ(overflowed.chosen.outcome, ChoiceOutcome::kChangeDiff);
  EXPECT_TRUE(overflowed.chosen.overflowed);
  EXPECT_LT(overflowed.body.size(), beyond.size() * 2 / 3);
}

TEST_F(DiffChoiceTest, NoUsableBodyPostsTheCompleteList) {
  std::string unique;
  std::string reversed;
  for (int n = 0; n < 70000; ++n) {  // reversed, a match only beyond the window
    unique += "line " + std::to_string(n) + "\r\n";
    reversed.insert(0, "line " + std::to_string(n) + "\r\n");
  }
  EXPECT_EQ(Choose(reversed, unique, DiffStyle::kLookAhead).chosen.outcome, ChoiceOutcome::kResyncFailed);
  const Choice tiny = Choose("A\r\nX\r\nC\r\n", "A\r\nB\r\nC\r\n", DiffStyle::kLookAhead);
  EXPECT_EQ(tiny.chosen.outcome, ChoiceOutcome::kLargerThanList);
  EXPECT_EQ(tiny.chosen.body_bytes, 27);
  EXPECT_EQ(tiny.chosen.list_bytes, 9);
  for (const DiffStyle style : {DiffStyle::kLookAhead, DiffStyle::kSmallest}) {
    EXPECT_EQ(Choose("", "A\r\n", style).chosen.outcome, ChoiceOutcome::kLargerThanList);  // an empty list
  }
  // The smallest body of a list sorted anew is no smaller than the list.
  EXPECT_NE(Choose(reversed, unique, DiffStyle::kSmallest).chosen.outcome, ChoiceOutcome::kChangeDiff);
}

TEST_F(DiffChoiceTest, ReadErrorIsReported) {
  testing::WriteFile(dir_.Path("LIST.BBS"), "A\r\n");
  testing::WriteFile(dir_.Path("KEPT.BBS"), "B\r\n");
  platform::File current, kept, diff;
  ASSERT_EQ(platform::File::OpenExisting(dir_.Path("LIST.BBS"), platform::OpenMode::kRead, &current),
            platform::kOk);
  ASSERT_EQ(platform::File::OpenExisting(dir_.Path("KEPT.BBS"), platform::OpenMode::kWrite, &kept),
            platform::kOk);
  ASSERT_EQ(platform::File::Create(dir_.Path("QX.001"), &diff), platform::kOk);
  const ChosenBody chosen =
      WriteChosenBody(&current, &kept, DiffTarget{&diff, [] {}}, DiffStyle::kSmallest, nullptr);
  EXPECT_EQ(chosen.outcome, ChoiceOutcome::kReadError);
  EXPECT_NE(chosen.read_error, platform::kOk);
}

std::string RandomEdits(std::mt19937& rng, std::string bytes, int edits) {
  for (int e = 0; e < edits && !bytes.empty(); ++e) {
    const std::size_t at = rng() % bytes.size();
    switch (rng() % 4) {
      case 0:
        bytes.insert(at, "inserted " + std::to_string(rng() % 100) + "\r\n");
        break;
      case 1:
        bytes.erase(at, rng() % 200);
        break;
      case 2:
        bytes[at] = static_cast<char>(rng() % 256);
        break;
      default:
        bytes.insert(at, bytes.substr(rng() % bytes.size(), rng() % 100));
        break;
    }
  }
  return bytes;
}

// With kSmallest every body rebuilds the current list byte for byte (checked
// in Choose) and is no larger than the look-ahead's.
TEST_F(DiffChoiceTest, TheSmallestBodyRebuildsRandomPairs) {
  std::mt19937 rng(2027);
  for (int round = 0; round < 200; ++round) {
    const std::string kept = round % 2 == 0 ? Entries(0, 30) : RandomEdits(rng, Entries(0, 30), 30);
    const std::string current = RandomEdits(rng, kept, 1 + round % 8);
    SCOPED_TRACE(round);
    const Choice choice = Choose(current, kept, DiffStyle::kSmallest);
    if (choice.chosen.outcome != ChoiceOutcome::kChangeDiff) continue;
    if (choice.chosen.look_ahead_bytes >= 0) {
      EXPECT_LE(choice.chosen.body_bytes, choice.chosen.look_ahead_bytes);
    }
    if (HasFailure()) return;
  }
}

// Each pair as kept copy and current list: the smallest body rebuilds it
// (Choose checks) and is no larger than the look-ahead's; so does a body of
// the kept copy randomly edited.
void DiffChoiceTest::ExpectTheSmallestBodyRebuilds(const std::vector<ListPair>& pairs) {
  std::mt19937 rng(1);
  for (const auto& [name, kept, current] : pairs) {
    SCOPED_TRACE(name);
    const Choice choice = Choose(current, kept, DiffStyle::kSmallest);
    if (choice.chosen.outcome == ChoiceOutcome::kChangeDiff && choice.chosen.look_ahead_bytes >= 0) {
      EXPECT_LE(choice.chosen.body_bytes, choice.chosen.look_ahead_bytes);
    }
    Choose(RandomEdits(rng, kept, 20), kept, DiffStyle::kSmallest);
  }
}

// Generated lists of the real ones' shape: versions of a list a few edits
// apart, and two unrelated lists.
TEST_F(DiffChoiceTest, TheSmallestBodyRebuildsGeneratedPairs) {
  const std::vector<std::vector<std::string>> versions = lists::ListVersions(11, 180 << 10, 3, 12);
  const std::string other = testing::CrLfLines(lists::ListVersions(12, 96 << 10, 1, 0)[0]);
  ExpectTheSmallestBodyRebuilds(
      {{"version 1 -> 2", testing::CrLfLines(versions[0]), testing::CrLfLines(versions[1])},
       {"version 2 -> 3", testing::CrLfLines(versions[1]), testing::CrLfLines(versions[2])},
       {"another list -> version 1", other, testing::CrLfLines(versions[0])}});
}

TEST_F(DiffChoiceTest, TheSmallestBodyRebuildsRealPairs) {
  const std::string shared = testing::SharedFileLists();
  if (shared.empty())
    GTEST_SKIP() << "../shared/filelists is not beside the project: its pairs are not tried";
  const std::vector<std::pair<std::string, std::string>> names = {
      {"walnut-cpm-zfiles-versions/001.bbs", "walnut-cpm-zfiles-versions/002.bbs"},
      {"walnut-cpm-zfiles-issues/001.bbs", "walnut-cpm-zfiles-issues/002.bbs"},
      {"walnut-cpm-zfiles-issues/002.bbs", "walnut-cpm-zfiles-issues/003.bbs"},
      {"walnut-cpm/_BBS/PCB/DIR226", "walnut-cpm/JSAGE/ZNODE3/UPLOADS/00-INDEX.TXT"},
      {"walnut-cpm/JSAGE/ZNODE3/UPLOADS/FILES.BBS", "walnut-cpm/JSAGE/ZNODE3/UPLOADS/00-INDEX.TXT"},
      {"walnut-cpm/BEEHIVE/README.TXT", "walnut-cpm/BEEHIVE/TEXT/BEENEW.LST"},
  };
  std::vector<ListPair> pairs;
  for (const auto& [from, to] : names) {
    pairs.push_back(
        {from + " -> " + to, testing::ReadFile(shared + "/" + from), testing::ReadFile(shared + "/" + to)});
  }
  ExpectTheSmallestBodyRebuilds(pairs);
  // The pair whose look-ahead cascades: by default the anchored body, with
  // kSmallest the changed bytes alone.
  const std::string kept = testing::ReadFile(shared + "/walnut-cpm-zfiles-versions/001.bbs");
  const std::string current = testing::ReadFile(shared + "/walnut-cpm-zfiles-versions/002.bbs");
  const Choice by_default = Choose(current, kept, DiffStyle::kLookAhead);
  EXPECT_EQ(by_default.chosen.kind, BodyKind::kAnchored);
  EXPECT_LT(by_default.chosen.body_bytes, 20000);
  EXPECT_LT(Choose(current, kept, DiffStyle::kSmallest).chosen.body_bytes, 10000);
}

}  // namespace
}  // namespace kob::compare
