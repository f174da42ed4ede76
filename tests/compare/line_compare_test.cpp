#include "compare/line_compare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "compare/line_bound.h"
#include "compare/line_hash.h"
#include "compare/list_file.h"
#include "frame/errors.h"
#include "list_reference.h"
#include "platform/error_number.h"
#include "platform/file.h"
#include "test_util.h"

namespace kob::compare {
namespace {

using reference::ApplyChangeBody;
using reference::GreedyChangeBody;
using reference::Record;
using reference::SplitList;
using testing::CrLfLines;
using testing::ReadFile;
using testing::ScopedTempDir;
using testing::WriteFile;
using Lines = std::vector<std::string>;

const std::string kEnd = Record(0, 0, 0);
const std::string kTail = Record(0, 0, -1);

// The greedy look-ahead of the reference model on two lists' bytes.
std::optional<std::string> Greedy(const std::string& current, const std::string& kept) {
  return GreedyChangeBody(SplitList(current), SplitList(kept));
}

struct BodyRun {
  BodyResult result;
  std::string body;
  std::vector<std::int32_t> shown;
};

class LineCompareTest : public ::testing::Test {
 protected:
  void WriteLists(const std::string& current, const std::string& kept) {
    WriteFile(dir_.Path("LIST.BBS"), current);
    WriteFile(dir_.Path("KEPT.BBS"), kept);
  }

  BodyRun Compare(const std::string& current, const std::string& kept, CompareOptions options = {}) {
    WriteLists(current, kept);
    platform::File current_file, kept_file, diff;
    EXPECT_EQ(Open("LIST.BBS", &current_file), platform::kOk);
    EXPECT_EQ(Open("KEPT.BBS", &kept_file), platform::kOk);
    EXPECT_EQ(platform::File::Create(dir_.Path("QX.001"), &diff), platform::kOk);
    BodyRun run;
    options.show_blocks = [&run](std::int32_t count) { run.shown.push_back(count); };
    ListFile current_list(&current_file);
    ListFile kept_list(&kept_file);
    run.result = WriteChangeBody(&current_list, &kept_list, &diff, options);
    EXPECT_FALSE(current_list.failed() || kept_list.failed());
    EXPECT_EQ(diff.Close(), platform::kOk);
    run.body = ReadFile(dir_.Path("QX.001"));
    return run;
  }
  BodyRun Compare(const Lines& current, const Lines& kept) {
    return Compare(CrLfLines(current), CrLfLines(kept));
  }

  // Compares, and holds the body against the reference model and a
  // byte-wise application of it.
  void ExpectGreedyBody(const std::string& current, const std::string& kept) {
    const BodyRun run = Compare(current, kept);
    ASSERT_FALSE(run.result.overflowed);
    EXPECT_EQ(run.body, Greedy(current, kept));
    EXPECT_EQ(ApplyChangeBody(kept, run.body), current);
    EXPECT_EQ(run.result.body_bytes, static_cast<std::int64_t>(run.body.size()));
  }

  int Open(const std::string& name, platform::File* file,
           platform::OpenMode mode = platform::OpenMode::kRead) {
    return platform::File::OpenExisting(dir_.Path(name), mode, file);
  }

  ScopedTempDir dir_;
};

struct BodyCase {
  const char* name;
  Lines kept;
  Lines current;
  std::string body;
  std::int32_t blocks;
};

TEST_F(LineCompareTest, WorkedExamplesGiveExactBodies) {
  const BodyCase cases[] = {
      {"ChangedMiddleLine", {"A", "B", "C"}, {"A", "X", "C"}, Record(3, 3, 3) + "X\r\n" + kEnd, 1},
      {"ChangedLastLine", {"A", "B"}, {"A", "C"}, Record(3, 0, 0) + kTail + "C\r\n" + kEnd, 0},
      {"OnlyLineChanged", {"B"}, {"C"}, kTail + "C\r\n" + kEnd, 0},
      {"BothEmpty", {}, {}, kEnd, 0},
      {"EqualLists", {"A", "B", "C"}, {"A", "B", "C"}, kEnd, 0},
      {"InsertAtTop", {"A", "B", "C"}, {"X", "A", "B", "C"}, Record(0, 0, 3) + "X\r\n" + kEnd, 1},
      {"RemoveAtTop", {"A", "B", "C"}, {"B", "C"}, Record(0, 3, 0) + kEnd, 1},
      {"MatchWhenBothAtEnd",
       {"A", "B", "C"},
       {"X", "Y", "B"},
       Record(0, 3, 6) + "X\r\nY\r\n" + Record(3, 0, 0) + kTail + kEnd,
       1},
      {"KeptEmpty", {}, {"A", "B"}, kTail + "A\r\nB\r\n" + kEnd, 0},
      {"CurrentEmpty", {"A", "B"}, {}, kTail + kEnd, 0},
      {"OnlyFirstLineDiffers", {"A", "B", "C"}, {"Z", "B", "C"}, Record(0, 3, 3) + "Z\r\n" + kEnd, 1},
      // The second block finds B in the queue ahead of the older pending C.
      {"PutBackGoesAheadOfPending",
       {"X1", "X2", "X3", "A", "Q", "B", "C"},
       {"A", "W", "B", "C"},
       Record(0, 12, 0) + Record(3, 3, 3) + "W\r\n" + kEnd,
       2},
  };
  for (const BodyCase& c : cases) {
    SCOPED_TRACE(c.name);
    const BodyRun run = Compare(c.current, c.kept);
    EXPECT_FALSE(run.result.overflowed);
    EXPECT_EQ(run.body, c.body);
    EXPECT_EQ(run.result.blocks, c.blocks);
    std::vector<std::int32_t> counts;
    for (std::int32_t k = 1; k <= c.blocks; ++k) counts.push_back(k);
    EXPECT_EQ(run.shown, counts);
    EXPECT_EQ(Greedy(CrLfLines(c.current), CrLfLines(c.kept)), c.body);
    EXPECT_EQ(ApplyChangeBody(CrLfLines(c.kept), run.body), CrLfLines(c.current));
  }
}

// A line is its text and its own line end, compared and counted whole; so
// lists of any line ends, and lines of any length or bytes, travel exactly.
TEST_F(LineCompareTest, LinesOfAnyEndTravelWhole) {
  const std::string long_line(300, 'L');
  struct Case {
    const char* name;
    std::string kept, current, body;
  };
  const Case cases[] = {
      {"LF line ends", "A\nB\nC\n", "A\nX\nC\n", Record(2, 2, 2) + "X\n" + kEnd},
      {"the same text with other ends", "A\r\nB\r\n", "A\nB\n", kTail + "A\nB\n" + kEnd},
      {"one end changed", "A\r\nB\r\nC\r\n", "A\r\nB\nC\r\n", Record(3, 3, 2) + "B\n" + kEnd},
      {"lone CRs", "A\rB\rC\r", "A\rX\rC\r", Record(2, 2, 2) + "X\r" + kEnd},
      {"no final line end", "A\r\nB", "A\r\nC", Record(3, 0, 0) + kTail + "C" + kEnd},
      {"final line end added", "A\r\nB", "A\r\nB\r\n", Record(3, 0, 0) + kTail + "B\r\n" + kEnd},
      {"long line", "A\r\nB\r\nC\r\n", "A\r\n" + long_line + "\r\nC\r\n",
       Record(3, 3, 302) + long_line + "\r\n" + kEnd},
      {"NUL bytes", std::string("A\r\nB\0b\r\nC\r\n", 11), std::string("A\r\nX\0x\r\nC\r\n", 11),
       Record(3, 5, 5) + std::string("X\0x\r\n", 5) + kEnd},
      {"mixed ends", "A\r\nB\nC\rD", "A\r\nB\nX\rD", Record(5, 2, 2) + "X\r" + kEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BodyRun run = Compare(c.current, c.kept);
    ASSERT_FALSE(run.result.overflowed);
    EXPECT_EQ(run.body, c.body);
    EXPECT_EQ(run.body, Greedy(c.current, c.kept));
    EXPECT_EQ(ApplyChangeBody(c.kept, run.body), c.current);
  }
}

// Two versions of a list of CR LF lines of at most 255 characters and Ctrl-Z
// padding; with `repeats`, blank lines, separators and a repeated description
// make the look-ahead work hard.
std::pair<std::string, std::string> GoldenLists(bool repeats) {
  std::mt19937 rng(1991);
  std::vector<std::string> kept;
  for (int i = 0; i < 3000; ++i) {
    switch (repeats ? rng() % 6 : 3 + rng() % 3) {
      case 0:
        kept.push_back("");
        break;
      case 1:
        kept.push_back("----");
        break;
      case 2:
        kept.push_back("  HLP=Y  CFG=N");
        break;
      default: {
        std::string line = "FILE" + std::to_string(repeats ? rng() % 2000 : i) + ".ZIP  ";
        line.resize(line.size() + rng() % 240, static_cast<char>('a' + rng() % 26));
        kept.push_back(line.substr(0, 255));
      }
    }
  }
  std::vector<std::string> current = kept;
  for (int e = 0; e < 60; ++e) {
    const std::size_t at = rng() % current.size();
    switch (rng() % 4) {
      case 0:
        current.insert(current.begin() + at, "NEW" + std::to_string(e) + ".ZIP  inserted");
        break;
      case 1:
        current.erase(current.begin() + at, current.begin() + std::min(current.size(), at + rng() % 5));
        break;
      case 2:
        current[at] = std::string(255, static_cast<char>('A' + e % 26));
        break;
      default:
        if (repeats) current.insert(current.begin() + at, kept.begin() + rng() % 100, kept.begin() + 100);
        break;
    }
  }
  std::string a, b;
  for (const std::string& line : current) a += line + "\r\n";
  for (const std::string& line : kept) b += line + "\r\n";
  return {a + "\x1a\x1a", b + "\x1a"};
}

std::uint64_t Fnv1a(const std::string& bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
  return hash;
}

// The bodies that the comparison gave for these lists before lines were
// compared with their own line ends: the same bytes still, by size and
// FNV-1a hash.
TEST_F(LineCompareTest, CrLfListsOfShortLinesGiveTheBytesTheyGaveBefore) {
  struct Case {
    bool repeats;
    std::size_t size;
    std::uint64_t fnv;
  };
  const Case cases[] = {{false, 5557, 0x60ccce825110b751ULL}, {true, 262445, 0x78dd9458f019156aULL}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.repeats);
    const auto [current, kept] = GoldenLists(c.repeats);
    const BodyRun run = Compare(current, kept);
    ASSERT_FALSE(run.result.overflowed);
    EXPECT_EQ(run.body.size(), c.size);
    EXPECT_EQ(Fnv1a(run.body), c.fnv);
  }
}

Lines Numbered(const char* prefix, int count) {
  Lines lines;
  for (int i = 0; i < count; ++i) lines.push_back(prefix + std::to_string(i));
  return lines;
}

// A window that fills up without a match gives up its difference: all lines
// of both windows make one block, and the comparison goes on behind them.
// Where both lists end as the window fills, the tail of the look-ahead as
// defined is written.
TEST_F(LineCompareTest, AFullWindowBecomesOneBlock) {
  struct Case {
    const char* name;
    Lines kept, current;
    bool overflowed;
  };
  Lines resumed = Numbered("n", kWindowLimit);
  resumed.insert(resumed.end(), {"A", "B"});
  const Case cases[] = {
      {"NewLinesBeyondLimit", {"Q"}, Numbered("n", kWindowLimit + 1), true},
      {"OldLinesBeyondLimit", Numbered("o", kWindowLimit + 1), {"Q"}, true},
      {"NewLinesAtLimitEndTogether", {"Q"}, Numbered("n", kWindowLimit), false},
      {"BothSidesBeyondLimit", Numbered("o", kWindowLimit + 5), Numbered("n", kWindowLimit + 5), true},
      {"EqualLinesBehindTheWindow",
       [] {
         Lines kept = Numbered("o", kWindowLimit);
         kept.insert(kept.end(), {"A", "B"});
         return kept;
       }(),
       resumed, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BodyRun run = Compare(c.current, c.kept);
    EXPECT_EQ(run.result.overflowed, c.overflowed);
    EXPECT_EQ(ApplyChangeBody(CrLfLines(c.kept), run.body), CrLfLines(c.current));
    if (!c.overflowed) {
      EXPECT_EQ(run.body, kTail + CrLfLines(c.current) + kEnd);
    }
  }
  // The look-ahead as defined gives up there.
  EXPECT_EQ(Greedy(CrLfLines(cases[0].current), CrLfLines(cases[0].kept)), std::nullopt);
  // Behind the full window the lists are equal again: the end record carries
  // the equal lines.
  const BodyRun run = Compare(resumed, cases[4].kept);
  const std::string window = CrLfLines(Numbered("n", kWindowLimit));
  EXPECT_EQ(run.body, Record(0, static_cast<std::int32_t>(CrLfLines(Numbered("o", kWindowLimit)).size()),
                             static_cast<std::int32_t>(window.size())) +
                          window + kEnd);
}

TEST_F(LineCompareTest, KeptLinesNeverReadDoNotMatter) {
  // The current list ends first; the tail drops the rest of the kept copy
  // unread, and says where it begins.
  const BodyRun run = Compare("A\r\n", "A\r\nB\r\nC");
  EXPECT_FALSE(run.result.overflowed);
  EXPECT_EQ(run.body, Record(3, 0, 0) + kTail + kEnd);
  EXPECT_EQ(run.result.unread_kept_from, 3);
  EXPECT_EQ(Compare("A\r\nX\r\n", "A\r\nB\r\n").result.unread_kept_from, -1);
}

// Bytes from a Ctrl-Z on are no lines, yet the list is rebuilt byte for byte:
// left to the end record when both lists end alike, else carried as tail text.
// A CR right before the Ctrl-Z ends its line alone; an LF behind the Ctrl-Z
// is part of the rest.
TEST_F(LineCompareTest, BytesBehindCtrlZTravelExactly) {
  struct Case {
    const char* name;
    std::string current;
    std::string kept;
    std::string body;
  };
  const Case cases[] = {
      {"same padding", "A\r\nX\r\nC\r\n\x1a\x1a", "A\r\nB\r\nC\r\n\x1a\x1a",
       Record(3, 3, 3) + "X\r\n" + kEnd},
      {"other padding", "A\r\n\x1a\x1a", "A\r\n\x1a", Record(3, 0, 0) + kTail + "\x1a\x1a" + kEnd},
      {"padding dropped", "A\r\n", "A\r\n\x1a\x1a", Record(3, 0, 0) + kTail + kEnd},
      {"padding behind a tail", "A\r\nB\r\n\x1a\x1a", "A\r\n\x1a",
       Record(3, 0, 0) + kTail + "B\r\n\x1a\x1a" + kEnd},
      {"text behind a Ctrl-Z", "A\r\n\x1aold\r\n", "A\r\n\x1a",
       Record(3, 0, 0) + kTail + "\x1aold\r\n" + kEnd},
      {"nothing but padding", "\x1a", "", kTail + "\x1a" + kEnd},
      {"lone CR before the Ctrl-Z", "A\r\nB\r\x1a", "A\r\nB\r\n\x1a",
       Record(3, 0, 0) + kTail + "B\r\x1a" + kEnd},
      {"LF behind the Ctrl-Z", "A\r\nB\r\x1a\n", "A\r\nB\r\x1a\n", kEnd},
      {"unended line before the Ctrl-Z", "A\r\nB\x1a", "A\r\nC\x1a",
       Record(3, 0, 0) + kTail + "B\x1a" + kEnd},
      {"LF lines, same padding", "A\nX\n\x1a", "A\nB\n\x1a", Record(2, 0, 0) + kTail + "X\n\x1a" + kEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BodyRun run = Compare(c.current, c.kept);
    ASSERT_FALSE(run.result.overflowed);
    EXPECT_EQ(run.body, c.body);
    EXPECT_EQ(run.body, Greedy(c.current, c.kept));
    EXPECT_EQ(ApplyChangeBody(c.kept, run.body), c.current);
  }
}

// Lines far longer than a read buffer are compared by hash and bytes, kept
// in windows by their place in the file and copied from it: memory does not
// grow with them.
TEST_F(LineCompareTest, LinesLongerThanTheBufferAreComparedWhole) {
  std::string mega(1 << 20, 'x');
  for (std::size_t k = 0; k < mega.size(); k += 997) mega[k] = static_cast<char>('a' + k % 26);
  std::string mega_end = mega;
  mega_end.back() = '!';
  std::string mega_middle = mega;
  mega_middle[mega.size() / 2] = '\0';
  struct Case {
    const char* name;
    std::string kept, current;
  };
  const Case cases[] = {
      {"equal long lines", "A\r\n" + mega + "\r\nB\r\n", "A\r\n" + mega + "\r\nC\r\n"},
      {"last byte differs", "A\r\n" + mega + "\r\nB\r\n", "A\r\n" + mega_end + "\r\nB\r\n"},
      {"middle byte differs", mega + "\r\n" + mega + "\r\n", mega + "\r\n" + mega_middle + "\r\n"},
      {"long line inserted", "A\r\nB\r\nC\r\n", "A\r\n" + mega + "\r\nB\r\nC\r\n"},
      {"long line moved", mega + "\nA\nB\nC\n", "A\nB\n" + mega + "\nC\n"},
      {"CR at a buffer's end", std::string((256 << 10) - 1, 'y') + "\r\nZ\r\n",
       std::string((256 << 10) - 1, 'y') + "\rZ\r\n"},
      {"unended long line", "A\r\n" + mega, "A\r\n" + mega_end},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectGreedyBody(c.current, c.kept);
  }
}

TEST_F(LineCompareTest, FailedDiffWriteIsARuntimeError) {
  WriteLists("A\r\n", "B\r\n");
  WriteFile(dir_.Path("QX.001"), "");
  platform::File current, kept, diff;
  ASSERT_EQ(Open("LIST.BBS", &current), platform::kOk);
  ASSERT_EQ(Open("KEPT.BBS", &kept), platform::kOk);
  ASSERT_EQ(Open("QX.001", &diff), platform::kOk);  // read-only
  ListFile current_list(&current);
  ListFile kept_list(&kept);
  EXPECT_THROW(WriteChangeBody(&current_list, &kept_list, &diff), frame::RuntimeError);
}

// A body beyond the write limit is counted to its end, but not written on.
TEST_F(LineCompareTest, BodyBeyondTheWriteLimitIsOnlyCounted) {
  const std::string kept = CrLfLines(Numbered("old line ", 200));
  const std::string current = CrLfLines(Numbered("new line ", 200));
  const std::int64_t full = static_cast<std::int64_t>(Greedy(current, kept)->size());
  CompareOptions options;
  options.write_limit = 1000;
  const BodyRun run = Compare(current, kept, options);
  ASSERT_FALSE(run.result.overflowed);
  EXPECT_TRUE(run.result.discarded);
  EXPECT_EQ(run.result.body_bytes, full);
  EXPECT_LE(run.body.size(), 1000u + 64 * 1024);
  options.write_limit = full;
  EXPECT_FALSE(Compare(current, kept, options).result.discarded);
}

// Records what the comparison tells its sink.
class RecordingSink : public BlockSink {
 public:
  void Block(const Replace& block, int, int) override { blocks.push_back(block); }
  void Tail(std::int64_t kept_at, std::int64_t current_at) override { tail = {kept_at, current_at}; }
  void Inserted(std::uint64_t hash, std::int64_t size) override { bound.Inserted(hash, size); }
  void Removed(std::uint64_t hash, std::int64_t size) override { bound.Removed(hash, size); }

  std::vector<Replace> blocks;
  std::optional<std::pair<std::int64_t, std::int64_t>> tail;
  LineBound bound{1000};
};

// The sink hears of every block and the tail where they lie, and of every
// line the body inserts and removes: counted, that is what any whole-line
// body must insert at least, the multiset difference of the lists.
TEST_F(LineCompareTest, TheSinkIsToldOfEveryBlockAndLine) {
  struct Case {
    const char* name;
    std::string kept, current;
    std::vector<Replace> blocks;
    std::optional<std::pair<std::int64_t, std::int64_t>> tail;
    std::int64_t must_insert;
  };
  const Case cases[] = {
      {"changed line", "A\r\nB\r\nC\r\n", "A\r\nXY\r\nC\r\n", {{3, 3, 3, 4}}, std::nullopt, 4},
      {"moved line", "A\r\nB\r\nC\r\nD\r\n", "B\r\nC\r\nD\r\nA\r\n", {{0, 3, 0, 0}}, std::pair{12, 9}, 0},
      {"tail drops unread lines", "A\r\nB\r\nC\r\n", "A\r\n", {}, std::pair{3, 3}, 0},
      // The look-ahead matches the separator after the new entry and sends
      // the entries again.
      {"repeated separator",
       "S\r\n1\r\nS\r\n2\r\nS\r\n",
       "S\r\n0\r\nS\r\n1\r\nS\r\n2\r\nS\r\n",
       {{3, 3, 3, 3}, {9, 3, 9, 3}},
       std::pair{15, 15},
       6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingSink sink;
    CompareOptions options;
    options.blocks = &sink;
    const BodyRun run = Compare(c.current, c.kept, options);
    ASSERT_EQ(sink.blocks.size(), c.blocks.size());
    for (std::size_t k = 0; k < c.blocks.size(); ++k) {
      EXPECT_EQ(sink.blocks[k].old_begin, c.blocks[k].old_begin);
      EXPECT_EQ(sink.blocks[k].old_size, c.blocks[k].old_size);
      EXPECT_EQ(sink.blocks[k].new_begin, c.blocks[k].new_begin);
      EXPECT_EQ(sink.blocks[k].new_size, c.blocks[k].new_size);
    }
    EXPECT_EQ(sink.tail, c.tail);
    EXPECT_EQ(sink.bound.MustInsert(), c.must_insert);
  }
}

// For a sink that refines bytes, a line in the place of one alike (sharing
// its start) is one block of its own, without a look-ahead; lines unlike
// are looked ahead for as defined.
TEST_F(LineCompareTest, AlikeLinesArePairedWithoutALookAhead) {
  class Pairs : public RecordingSink {
   public:
    void Paired(const Replace& block) override { paired.push_back(block); }
    std::vector<Replace> paired;
  };
  const std::string kept = "FILE1.ZIP  1.0  first\r\nFILE2.ZIP  1.0  second\r\nsame\r\nold line\r\n";
  const std::string current =
      "FILE1.ZIP  1.1  first\r\nFILE2.ZIP  1.2  second\r\nsame\r\nnew one\r\nmore\r\n";
  Pairs sink;
  CompareOptions options;
  options.blocks = &sink;
  options.pair_alike_lines = true;
  const BodyRun run = Compare(current, kept, options);
  ASSERT_EQ(sink.paired.size(), 2u);
  EXPECT_EQ(sink.paired[1].old_begin, 23);
  EXPECT_EQ(sink.paired[1].new_size, 24);
  EXPECT_EQ(sink.tail, (std::pair<std::int64_t, std::int64_t>{53, 53}));
  EXPECT_EQ(ApplyChangeBody(kept, run.body), current);
}

// Under a known key, 16-byte lines whose first 8 bytes are the key's first
// word all hash alike.
const LineHashKey kCollidingKey = {0xA0761D6478BD642FULL, 0xE7037ED1A0B428DBULL, 0x8EBC6AF09C88C6E3ULL,
                                   0x589965CC75374CC3ULL};

std::string Colliding(int n) {
  std::string line(8, '\0');
  for (int k = 0; k < 8; ++k) line[k] = static_cast<char>(kCollidingKey[0] >> (8 * k));
  char number[7];
  std::snprintf(number, sizeof number, "%06d", n);
  return line + number + "\r\n";
}

// The window's index then compares only a few of them per lookup and may
// miss a match among them; the body is still one that rebuilds the current
// list.
TEST_F(LineCompareTest, LinesThatCollideInTheHashStillGiveAValidBody) {
  const LineHashKey run_key = SetLineHashKeyForTesting(kCollidingKey);
  ASSERT_EQ(HashLine(Colliding(1)), HashLine(Colliding(2)));
  std::string kept, current;
  for (int n = 0; n < 3000; ++n) kept += Colliding(n);
  for (int n = 2000; n < 2400; ++n) current += Colliding(n + 5000);
  current += kept;  // the match lies behind hundreds of colliding lines
  const BodyRun run = Compare(current, kept);
  SetLineHashKeyForTesting(run_key);
  ASSERT_FALSE(run.result.overflowed);
  EXPECT_EQ(ApplyChangeBody(kept, run.body), current);
}

// Lists from a small alphabet, so that lines repeat, and a second version
// made by inserting, removing, replacing, moving and duplicating stretches.
Lines RandomList(std::mt19937& rng, int alphabet, int max_size) {
  static const char* const kWords[] = {"A", "B", "C", "", "D E", "f", "Gg", "h  ", "I", "J"};
  Lines lines(std::uniform_int_distribution<int>(0, max_size)(rng));
  for (std::string& line : lines) {
    const int pick = std::uniform_int_distribution<int>(0, alphabet)(rng);
    line = pick < alphabet ? kWords[pick] : "u" + std::to_string(rng() % 100000);
  }
  return lines;
}

Lines Edited(std::mt19937& rng, Lines lines, int alphabet) {
  const int edits = std::uniform_int_distribution<int>(0, 6)(rng);
  for (int e = 0; e < edits; ++e) {
    const std::size_t at = lines.empty() ? 0 : rng() % (lines.size() + 1);
    const std::size_t span = std::min<std::size_t>(rng() % 4 + 1, lines.size() - std::min(at, lines.size()));
    const Lines piece(lines.begin() + at, lines.begin() + at + span);
    const Lines fresh = RandomList(rng, alphabet, 3);
    switch (rng() % 5) {
      case 0:
        lines.insert(lines.begin() + at, fresh.begin(), fresh.end());
        break;
      case 1:
        lines.erase(lines.begin() + at, lines.begin() + at + span);
        break;
      case 2:
        std::copy(fresh.begin(), fresh.begin() + std::min(fresh.size(), span), lines.begin() + at);
        break;
      case 3:
        lines.erase(lines.begin() + at, lines.begin() + at + span);
        lines.insert(lines.begin() + (lines.empty() ? 0 : rng() % (lines.size() + 1)), piece.begin(),
                     piece.end());
        break;
      default:
        lines.insert(lines.begin() + at, piece.begin(), piece.end());
        break;
    }
  }
  return lines;
}

// Checks, block by block, what SidesApart promises: no line removed has the
// hash of one inserted, and lines of one hash have one size.
class ApartSink : public BlockSink {
 public:
  void Block(const Replace&, int, int) override { told.emplace_back(); }
  void Tail(std::int64_t, std::int64_t) override { told.emplace_back(); }
  void SidesApart() override {
    told.back().apart = true;
    ++apart;
  }
  void Inserted(std::uint64_t hash, std::int64_t size) override {
    Check(hash, size, &Told::inserted, &Told::removed);
  }
  void Removed(std::uint64_t hash, std::int64_t size) override {
    Check(hash, size, &Told::removed, &Told::inserted);
  }

  int apart = 0;
  int broken = 0;  // lines of blocks told apart that break the promise

 private:
  struct Told {
    bool apart = false;
    std::map<std::uint64_t, std::int64_t> inserted, removed;  // sizes by hash
  };

  void Check(std::uint64_t hash, std::int64_t size, std::map<std::uint64_t, std::int64_t> Told::*side,
             std::map<std::uint64_t, std::int64_t> Told::*other) {
    Told& block = told.back();
    const auto [at, fresh] = (block.*side).emplace(hash, size);
    if (block.apart && (!fresh ? at->second != size : (block.*other).contains(hash))) ++broken;
  }

  std::vector<Told> told;
};

// Lines that collide in the hash, on both sides or on one, keep a block
// from being told apart; and where lines repeat at random, no block told
// apart breaks the promise.
TEST_F(LineCompareTest, OnlyBlocksWhoseSidesShareNoHashAreToldApart) {
  struct Case {
    const char* what;
    std::string kept, current;
    int apart;
  };
  const Case cases[] = {
      {"changed lines", "A\r\nB\r\nC\r\nD\r\n", "A\r\nX\r\nYY\r\nD\r\n", 1},
      {"the first lines collide", Colliding(1) + "S\r\n", Colliding(2) + "S\r\n", 0},
      {"lines further on collide", "P\r\n" + Colliding(1) + "S\r\n", "Q\r\n" + Colliding(2) + "S\r\n", 0},
      {"lines of one side collide", "P\r\nR\r\nS\r\n", Colliding(1) + Colliding(2) + "S\r\n", 0},
  };
  const LineHashKey run_key = SetLineHashKeyForTesting(kCollidingKey);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ApartSink sink;
    CompareOptions options;
    options.blocks = &sink;
    Compare(c.current, c.kept, options);
    EXPECT_EQ(sink.apart, c.apart);
  }
  SetLineHashKeyForTesting(run_key);
  std::mt19937 rng(4711);
  int apart = 0;
  for (int round = 0; round < 300; ++round) {
    const int alphabet = 2 + round % 9;
    const Lines kept = RandomList(rng, alphabet, 30);
    const Lines current = Edited(rng, kept, alphabet);
    ApartSink sink;
    CompareOptions options;
    options.blocks = &sink;
    Compare(CrLfLines(current), CrLfLines(kept), options);
    ASSERT_EQ(sink.broken, 0) << "kept: " << CrLfLines(kept) << "current: " << CrLfLines(current);
    apart += sink.apart;
  }
  EXPECT_GT(apart, 100);
}

TEST_F(LineCompareTest, RandomListsMatchTheScanningComparisonAndRebuild) {
  std::mt19937 rng(20240601);
  for (int round = 0; round < 1500; ++round) {
    const int alphabet = 2 + round % 9;
    const Lines kept = RandomList(rng, alphabet, round % 50 == 0 ? 0 : 30);
    const Lines current = round % 7 == 0 ? RandomList(rng, alphabet, 30) : Edited(rng, kept, alphabet);
    SCOPED_TRACE("kept: " + CrLfLines(kept) + "current: " + CrLfLines(current));
    const BodyRun run = Compare(current, kept);
    ASSERT_FALSE(run.result.overflowed);
    ASSERT_EQ(run.body, Greedy(CrLfLines(current), CrLfLines(kept)));
    ASSERT_EQ(ApplyChangeBody(CrLfLines(kept), run.body), CrLfLines(current));
  }
}

// The same with every line given one of the line ends at random, and the
// lists cut or padded at their end.
std::string WithRandomEnds(std::mt19937& rng, const Lines& lines) {
  static const char* const kEnds[] = {"\r\n", "\n", "\r", "\r\n", "\n"};
  std::string bytes;
  for (const std::string& line : lines) bytes += line + kEnds[rng() % 5];
  switch (rng() % 6) {
    case 0:
      if (!bytes.empty()) bytes.pop_back();
      break;
    case 1:
      bytes += "\x1a\x1a";
      break;
    case 2:
      bytes += std::string("\x1a\nrest\0", 7);
      break;
    default:
      break;
  }
  return bytes;
}

TEST_F(LineCompareTest, RandomListsWithAnyEndsMatchTheScanningComparisonAndRebuild) {
  std::mt19937 rng(77);
  for (int round = 0; round < 1500; ++round) {
    const int alphabet = 2 + round % 9;
    const Lines kept_lines = RandomList(rng, alphabet, round % 50 == 0 ? 0 : 30);
    const Lines current_lines = Edited(rng, kept_lines, alphabet);
    const std::string kept = WithRandomEnds(rng, kept_lines);
    const std::string current = round % 3 == 0 ? kept.substr(0, kept.size() / 2) + WithRandomEnds(rng, {"x"})
                                               : WithRandomEnds(rng, current_lines);
    SCOPED_TRACE("kept: " + ::testing::PrintToString(kept) +
                 " current: " + ::testing::PrintToString(current));
    ExpectGreedyBody(current, kept);
    if (HasFatalFailure() || HasNonfatalFailure()) return;
  }
}

// Lists larger than the read and write buffers, with deep look-aheads.
TEST_F(LineCompareTest, LargeListsMatchTheScanningComparisonAndRebuild) {
  std::mt19937 rng(7);
  Lines kept;
  for (int i = 0; i < 20000; ++i)
    kept.push_back(std::string(40 + i % 50, char('a' + i % 26)) + std::to_string(i % 3000));
  Lines current = kept;
  for (int i = 0; i < 300; ++i) current = Edited(rng, current, 4);
  current.insert(current.begin() + 100, kept.begin() + 5000, kept.begin() + 5800);
  const BodyRun run = Compare(current, kept);
  ASSERT_FALSE(run.result.overflowed);
  EXPECT_EQ(run.body, Greedy(CrLfLines(current), CrLfLines(kept)));
  EXPECT_EQ(ApplyChangeBody(CrLfLines(kept), run.body), CrLfLines(current));
  EXPECT_GT(run.result.blocks, 100);
}

}  // namespace
}  // namespace kob::compare
