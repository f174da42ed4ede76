/*
 * Checks the change diff body that WriteChangeBody makes from a current list and a kept copy of an
 * older one. Bodies are tested in up to three ways: against exact bytes, against
 * ReferenceComparison, a slow and simple second implementation, and by ApplyBody, which rebuilds
 * the current list from the kept one. The fixture's Compare writes both lists to files, runs the
 * comparison and returns the result, the body and the counts shown on the way. Further tests cover
 * the window limit, irregular lines, bytes behind a Ctrl-Z, failing files and the splitting of
 * long runs; the last ones use random and large lists.
 */
#include "make/line_compare.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "frame/errors.h"
#include "platform/error_number.h"
#include "platform/file.h"
#include "test_util.h"

namespace kob::make {
namespace {

using diff::BlockBytes;
using diff::DecodeBlock;
using diff::DiffBlock;
using diff::EncodeBlock;
using diff::kBlockSize;
using testing::CrLfLines;
using testing::ReadFile;
using testing::ScopedTempDir;
using testing::WriteFile;
using Lines = std::vector<std::string>;

// Gives the encoded block as a string, so that expected bodies can be put together with +.
std::string Record(std::int32_t copy, std::int32_t skip, std::int32_t insert) {
  const BlockBytes bytes = EncodeBlock(DiffBlock{copy, skip, insert});
  return std::string(bytes.begin(), bytes.end());
}
// Ends a body. Without a tail before it, the rest of the old list is copied as it stands, so equal
// lists need nothing but this record.
const std::string kEnd = Record(0, 0, 0);
// Announces the tail: the bytes from here to the end record are text that replaces the whole rest
// of the old list.
const std::string kTail = Record(0, 0, -1);

// A literal rendering of the comparison: windows are scanned from their
// start, the AtEnd flags are kept as the algorithm sets them. Gives the body,
// or nothing when a window reaches kWindowLimit lines.
class ReferenceComparison {
 public:
  // Source 0 is the current (new) list, source 1 the kept (old) one; the code below relies on this
  // order.
  ReferenceComparison(const Lines& current, const Lines& kept) {
    src_[0].file = current;
    src_[1].file = kept;
  }

  // Reads both lists in step. Equal lines lengthen the run, unequal ones go to Difference, and a
  // list that ends before the other leads to Tail.
  std::optional<std::string> Run() {
    for (Src& s : src_) s.at_end = s.FileAtEnd();
    while (!(src_[0].at_end && src_[1].at_end)) {
      std::string l1, l2;
      const bool ok1 = Read(src_[0], &l1);
      const bool ok2 = Read(src_[1], &l2);
      if (!(ok1 && ok2)) {
        Tail(false, ok1, l1);
      } else if (l1 == l2) {
        // The 2 is for CR LF, which the lines here do not hold but the files do.
        run_size_ += static_cast<std::int32_t>(l1.size() + 2);
      } else if (!Difference(l1, l2)) {
        return std::nullopt;
      }
    }
    // A run still open here is not written, since the end record has the rest of the old list
    // copied anyway. For A, B, C on both sides, run_size_ is 9 and the body is kEnd alone.
    body_ += kEnd;
    return body_;
  }

 private:
  // The lines in pending were read as look-ahead and put back; they come before file[next]. at_end
  // is a stored flag, not computed on demand, because Difference and Tail set it by hand.
  struct Src {
    Lines file;
    std::size_t next = 0;
    std::deque<std::string> pending;
    bool at_end = false;
    bool FileAtEnd() const { return next == file.size(); }
  };

  // Sets at_end together with the last line, not on the failing read after it. Difference needs
  // this to see that both lists have ended while their last lines are still in the windows.
  bool Read(Src& s, std::string* line) {
    if (!s.pending.empty()) {
      *line = s.pending.front();
      s.pending.pop_front();
      s.at_end = s.pending.empty() && s.FileAtEnd();
      return true;
    }
    if (s.FileAtEnd()) return false;
    *line = s.file[s.next++];
    s.at_end = s.FileAtEnd();
    return true;
  }

  static std::int32_t Bytes(const Lines& window, std::size_t count) {
    std::int32_t bytes = 0;
    for (std::size_t k = 0; k < count; ++k) bytes += static_cast<std::int32_t>(window[k].size() + 2);
    return bytes;
  }

  static std::optional<std::size_t> FirstEqual(const Lines& window, const std::string& line) {
    for (std::size_t k = 0; k < window.size(); ++k) {
      if (window[k] == line) return k;
    }
    return std::nullopt;
  }

  // Looks for the place where the lists meet again. Both windows start with the unequal lines and
  // grow by one line a round until the newest line of one is found in the other. The old lines
  // before the match are skipped, the new ones inserted. If both lists end first, all that was
  // read goes to the tail; false means that a window is full.
  bool Difference(const std::string& first1, const std::string& first2) {
    Lines nw{first1}, ow{first2};
    std::optional<std::pair<std::size_t, std::size_t>> match;  // new line i equals old line j
    while (!(src_[0].at_end && src_[1].at_end) && !match) {
      // Tested after the loop condition, so a window may hold kWindowLimit lines if both lists
      // have ended by then.
      if (nw.size() == kWindowLimit || ow.size() == kWindowLimit) return false;
      std::string l1, l2;
      // When a list has ended, its window stays as it is, and its last line is tried again against
      // the longer other window.
      if (Read(src_[0], &l1)) nw.push_back(l1);
      if (Read(src_[1], &l2)) ow.push_back(l2);
      // The order decides which match is taken: the newest new line goes first, and of several
      // equal old lines the earliest wins.
      if (const auto j = FirstEqual(ow, nw.back())) {
        match = {nw.size() - 1, *j};
      } else if (const auto i = FirstEqual(nw, ow.back())) {
        match = {*i, ow.size() - 1};
      }
    }
    if (!match) {
      new_window_ = nw;
      Tail(true, false, "");
      return true;
    }
    const auto [i, j] = *match;
    // For kept A, B, C and current A, X, C, C matches at i = 1, j = 1: copy 3 bytes (A), skip 3
    // (B), insert 3 (X).
    body_ += Record(run_size_, Bytes(ow, j), Bytes(nw, i));
    for (std::size_t k = 0; k < i; ++k) body_ += nw[k] + "\r\n";
    // The matching line itself is put back too, so that Run reads it on both sides and starts the
    // next run with it.
    src_[0].pending.insert(src_[0].pending.begin(), nw.begin() + i, nw.end());
    src_[1].pending.insert(src_[1].pending.begin(), ow.begin() + j, ow.end());
    run_size_ = 0;
    // The look-ahead may have reached the end of both lists, yet lines are pending again. With the
    // flags left set, Run would stop before reading them.
    src_[0].at_end = src_[1].at_end = false;
    return true;
  }

  // Writes the open run, the tail record and what is left of the new list. The new lines already
  // taken from the source come first: the whole window after a failed search, or l1 if only the
  // old list had ended.
  void Tail(bool unmatched, bool ok1, const std::string& l1) {
    if (run_size_ > 0) body_ += Record(run_size_, 0, 0);
    body_ += kTail;
    if (unmatched) {
      for (const std::string& line : new_window_) body_ += line + "\r\n";
    } else if (ok1) {
      body_ += l1 + "\r\n";
    }
    std::string line;
    while (!src_[0].at_end && Read(src_[0], &line)) body_ += line + "\r\n";
    // The tail replaces the rest of the old list, so its lines are dropped and both flags set,
    // which ends the loop in Run.
    src_[1].pending.clear();
    src_[0].at_end = src_[1].at_end = true;
  }

  Src src_[2];
  Lines new_window_;
  std::int32_t run_size_ = 0;
  std::string body_;
};

// Turns the old list into the new one with a change diff body.
std::string ApplyBody(const std::string& old_list, const std::string& body) {
  std::string out;
  std::size_t at = 0, old_at = 0;
  std::int64_t sum = 0;
  // A positive sum is a change block: copy from the old list, pass over the skipped bytes, then
  // take the inserted text that follows the block. A sum of 0 or less ends the loop and decides
  // what comes last.
  while (at + kBlockSize <= body.size()) {
    BlockBytes bytes;
    std::copy_n(body.begin() + static_cast<std::ptrdiff_t>(at), kBlockSize, bytes.begin());
    const DiffBlock block = DecodeBlock(bytes);
    at += kBlockSize;
    sum = block.Sum();
    if (sum <= 0) break;
    EXPECT_LE(old_at + block.Copy + block.Skip, old_list.size());
    EXPECT_LE(at + block.Insert, body.size());
    out += old_list.substr(old_at, block.Copy);
    old_at += static_cast<std::size_t>(block.Copy + block.Skip);
    out += body.substr(at, block.Insert);
    at += static_cast<std::size_t>(block.Insert);
    sum = 0;
  }
  // Record(0, 3, 0) + kEnd on A, B, C skips the 3 bytes of A, and B and C are copied here.
  if (sum == 0) out += old_list.substr(std::min(old_at, old_list.size()));
  // The tail text has no length of its own; it runs up to the end record, the last kBlockSize
  // bytes of the body.
  if (sum == -1) out += body.substr(at, body.size() - kBlockSize - at);
  return out;
}

struct BodyRun {
  BodyResult result;
  std::string body;
  // The counts handed to the progress callback, in the order of the calls.
  std::vector<std::int32_t> shown;
};

class LineCompareTest : public ::testing::Test {
 protected:
  void WriteLists(const std::string& current, const std::string& kept) {
    WriteFile(dir_.Path("LIST.BBS"), current);
    WriteFile(dir_.Path("KEPT.BBS"), kept);
  }

  // Takes the current list first, then the kept one. The body is read back after the diff is
  // closed.
  BodyRun Compare(const std::string& current, const std::string& kept) {
    WriteLists(current, kept);
    platform::File current_file, kept_file, diff;
    // EXPECT and not ASSERT, as a fatal check cannot be used in a function that returns a value.
    EXPECT_EQ(Open("LIST.BBS", &current_file), platform::kOk);
    EXPECT_EQ(Open("KEPT.BBS", &kept_file), platform::kOk);
    EXPECT_EQ(platform::File::Create(dir_.Path("QX.001"), &diff), platform::kOk);
    BodyRun run;
    run.result = WriteChangeBody(&current_file, &kept_file, &diff,
                                 [&run](std::int32_t count) { run.shown.push_back(count); });
    EXPECT_EQ(diff.Close(), platform::kOk);
    run.body = ReadFile(dir_.Path("QX.001"));
    return run;
  }
  // For lists whose lines all end in CR LF; the tests of irregular lines and of Ctrl-Z pass raw
  // bytes instead.
  BodyRun Compare(const Lines& current, const Lines& kept) {
    return Compare(CrLfLines(current), CrLfLines(kept));
  }

  int Open(const std::string& name, platform::File* file,
           platform::OpenMode mode = platform::OpenMode::kRead) {
    return platform::File::OpenExisting(dir_.Path(name), mode, file);
  }

  ScopedTempDir dir_;
};

// kept stands before current here, the other way round than in the arguments of Compare.
struct BodyCase {
  const char* name;
  Lines kept;
  Lines current;
  std::string body;
  std::int32_t blocks;
};

TEST_F(LineCompareTest, WorkedExamplesGiveExactBodies) {
  // Each line is one letter and CR LF, so 3 bytes. blocks counts change blocks alone: the
  // Record(3, 0, 0) that closes a run before a tail is not counted, so ChangedLastLine expects 0.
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
    EXPECT_EQ(run.result.outcome, BodyOutcome::kWritten);
    EXPECT_EQ(run.body, c.body);
    EXPECT_EQ(run.result.blocks, c.blocks);
    std::vector<std::int32_t> counts;
    // The callback must get the running count after each change block: 1, 2 and so on up to
    // blocks.
    for (std::int32_t k = 1; k <= c.blocks; ++k) counts.push_back(k);
    EXPECT_EQ(run.shown, counts);
    // Checks the reference itself against the exact bodies, since the random tests rely on it.
    EXPECT_EQ(ReferenceComparison(c.current, c.kept).Run(), c.body);
    EXPECT_EQ(ApplyBody(CrLfLines(c.kept), run.body), CrLfLines(c.current));
  }
}

// Gives lines that all differ, so no match can stop the windows from growing.
Lines Numbered(const char* prefix, int count) {
  Lines lines;
  for (int i = 0; i < count; ++i) lines.push_back(prefix + std::to_string(i));
  return lines;
}

TEST_F(LineCompareTest, WindowOfLimitLinesFailsUnlessBothListsEnded) {
  struct Case {
    const char* name;
    Lines kept, current;
    BodyOutcome outcome;
  };
  // With kWindowLimit new lines the window fills just as both lists end, which still gives a tail.
  // One line more leaves something unread behind a full window, and the search fails.
  const Case cases[] = {
      {"NewLinesBeyondLimit", {"Q"}, Numbered("n", kWindowLimit + 1), BodyOutcome::kResyncFailed},
      {"OldLinesBeyondLimit", Numbered("o", kWindowLimit + 1), {"Q"}, BodyOutcome::kResyncFailed},
      {"NewLinesAtLimitEndTogether", {"Q"}, Numbered("n", kWindowLimit), BodyOutcome::kWritten},
      {"BothSidesBeyondLimit", Numbered("o", kWindowLimit + 5), Numbered("n", kWindowLimit + 5),
       BodyOutcome::kResyncFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BodyRun run = Compare(c.current, c.kept);
    EXPECT_EQ(run.result.outcome, c.outcome);
    if (c.outcome == BodyOutcome::kWritten) {
      EXPECT_EQ(run.body, kTail + CrLfLines(c.current) + kEnd);
    } else {
      // At least one count must show which window was full.
      EXPECT_TRUE(run.result.new_count == kWindowLimit || run.result.old_count == kWindowLimit);
      EXPECT_EQ(ReferenceComparison(c.current, c.kept).Run(), std::nullopt);
    }
  }
}

TEST_F(LineCompareTest, IrregularLineStopsTheComparison) {
  const std::string long_line(300, 'L');
  struct Case {
    const char* name;
    std::string kept, current;
    IrregularLine irregular;
  };
  // In the expected values, source 1 is the current list and 2 the kept copy, and lines count from
  // 1. In the last case A and X differ, so the unended B is met in the look-ahead, not in the main
  // loop.
  const Case cases[] = {
      {"LongCurrentLine", "A\r\nB\r\n", "A\r\n" + long_line + "\r\n", {1, 2, IrregularKind::kLongLine}},
      {"LongKeptLine", long_line + "\r\n", "A\r\n", {2, 1, IrregularKind::kLongLine}},
      {"CurrentWithoutLastCrLf", "A\r\nB\r\n", "A\r\nB", {1, 2, IrregularKind::kUnendedLine}},
      {"LfOnlyCurrentList", "A\r\nB\r\n", "A\nB\n", {1, 1, IrregularKind::kUnendedLine}},
      {"LoneCrInKeptCopy", "A\rB\r\n", "A\r\nB\r\n", {2, 1, IrregularKind::kLoneCr}},
      {"KeptWithoutLastCrLfInWindow", "A\r\nB", "X\r\n", {2, 2, IrregularKind::kUnendedLine}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BodyRun run = Compare(c.current, c.kept);
    ASSERT_EQ(run.result.outcome, BodyOutcome::kIrregular);
    EXPECT_EQ(run.result.irregular.source, c.irregular.source);
    EXPECT_EQ(run.result.irregular.line_number, c.irregular.line_number);
    EXPECT_EQ(run.result.irregular.kind, c.irregular.kind);
  }
}

TEST_F(LineCompareTest, KeptLinesNeverReadDoNotMatter) {
  // The current list ends first; the tail drops the rest of the kept copy
  // unread.
  const BodyRun run = Compare("A\r\n", "A\r\nB\r\nC");
  // The C has no CR LF and would give kIrregular if it were read.
  EXPECT_EQ(run.result.outcome, BodyOutcome::kWritten);
  EXPECT_EQ(run.body, Record(3, 0, 0) + kTail + kEnd);
}

// Bytes from a Ctrl-Z on are no lines, yet the list is rebuilt byte for byte:
// left to the end record when both lists end alike, else carried as tail text.
TEST_F(LineCompareTest, BytesBehindCtrlZTravelExactly) {
  struct Case {
    const char* name;
    std::string current;
    std::string kept;
    std::string body;
  };
  // With the same padding, the end record copies C and both Ctrl-Z from the old list. With other
  // padding, A is copied as a run of 3 bytes and the new list's two Ctrl-Z follow as tail text.
  const Case cases[] = {
      {"same padding", "A\r\nX\r\nC\r\n\x1a\x1a", "A\r\nB\r\nC\r\n\x1a\x1a", Record(3, 3, 3) + "X\r\n" + kEnd},
      {"other padding", "A\r\n\x1a\x1a", "A\r\n\x1a", Record(3, 0, 0) + kTail + "\x1a\x1a" + kEnd},
      {"padding dropped", "A\r\n", "A\r\n\x1a\x1a", Record(3, 0, 0) + kTail + kEnd},
      {"padding behind a tail", "A\r\nB\r\n\x1a\x1a", "A\r\n\x1a", Record(3, 0, 0) + kTail + "B\r\n\x1a\x1a" + kEnd},
      {"text behind a Ctrl-Z", "A\r\n\x1aold\r\n", "A\r\n\x1a", Record(3, 0, 0) + kTail + "\x1aold\r\n" + kEnd},
      {"nothing but padding", "\x1a", "", kTail + "\x1a" + kEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BodyRun run = Compare(c.current, c.kept);
    ASSERT_EQ(run.result.outcome, BodyOutcome::kWritten);
    EXPECT_EQ(run.body, c.body);
    // ReferenceComparison is left out here: it works on whole lines and knows nothing of bytes
    // behind them.
    EXPECT_EQ(ApplyBody(c.kept, run.body), c.current);
  }
}

TEST_F(LineCompareTest, ReadErrorIsReported) {
  WriteLists("A\r\n", "A\r\n");
  platform::File current, kept, diff;
  ASSERT_EQ(Open("LIST.BBS", &current), platform::kOk);
  // Opened for writing only, so that reading it fails.
  ASSERT_EQ(Open("KEPT.BBS", &kept, platform::OpenMode::kWrite), platform::kOk);
  ASSERT_EQ(platform::File::Create(dir_.Path("QX.001"), &diff), platform::kOk);
  const BodyResult result = WriteChangeBody(&current, &kept, &diff, nullptr);
  EXPECT_EQ(result.outcome, BodyOutcome::kReadError);
  EXPECT_NE(result.read_error, platform::kOk);
}

TEST_F(LineCompareTest, FailedDiffWriteIsARuntimeError) {
  WriteLists("A\r\n", "B\r\n");
  // Open needs an existing file, so the diff is created first and then opened for reading, which
  // makes the writes fail.
  WriteFile(dir_.Path("QX.001"), "");
  platform::File current, kept, diff;
  ASSERT_EQ(Open("LIST.BBS", &current), platform::kOk);
  ASSERT_EQ(Open("KEPT.BBS", &kept), platform::kOk);
  ASSERT_EQ(Open("QX.001", &diff), platform::kOk);  // read-only
  // A failed write throws, whereas a failed read is returned in the result.
  EXPECT_THROW(WriteChangeBody(&current, &kept, &diff, nullptr), frame::RuntimeError);
}

// A run of equal lines can be longer than a 32-bit Copy field holds. The surplus goes into chunks
// of kCopyChunk bytes ahead of the change block, whose own sum must fit as well.
TEST(SplitChangeBlockTest, LongRunsAreCarriedAhead) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  struct Case {
    std::int64_t copy;
    std::int32_t skip, insert;
    std::int64_t chunks;
  };
  // The second and third case mark the border: kMax - 6 + 3 + 3 is just kMax and needs no chunk,
  // while kMax - 5 + 3 + 3 is one too many and needs one.
  const Case cases[] = {
      {0, 3, 3, 0},        {kMax - 6, 3, 3, 0},      {kMax - 5, 3, 3, 1},
      {kMax + 1, 0, 0, 1}, {5'000'000'000, 0, 0, 3}, {5'000'000'000, 771'000, 771'000, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.copy);
    const SplitBlock split = SplitChangeBlock(c.copy, c.skip, c.insert);
    EXPECT_EQ(split.chunks, c.chunks);
    EXPECT_EQ(split.chunks * kCopyChunk + split.last.Copy, c.copy);
    EXPECT_GE(split.last.Copy, 0);
    EXPECT_EQ(split.last.Skip, c.skip);
    EXPECT_EQ(split.last.Insert, c.insert);
    EXPECT_LE(split.last.Sum(), kMax);
  }
}

// Lists from a small alphabet, so that lines repeat, and a second version
// made by inserting, removing, replacing, moving and duplicating stretches.
Lines RandomList(std::mt19937& rng, int alphabet, int max_size) {
  // Holds an empty line and lines with inner and trailing spaces. alphabet must not exceed the ten
  // words here.
  static const char* const kWords[] = {"A", "B", "C", "", "D E", "f", "Gg", "h  ", "I", "J"};
  Lines lines(std::uniform_int_distribution<int>(0, max_size)(rng));
  for (std::string& line : lines) {
    // The upper bound is included: a pick equal to alphabet gives a numbered line that is unlikely
    // to occur twice.
    const int pick = std::uniform_int_distribution<int>(0, alphabet)(rng);
    line = pick < alphabet ? kWords[pick] : "u" + std::to_string(rng() % 100000);
  }
  return lines;
}

Lines Edited(std::mt19937& rng, Lines lines, int alphabet) {
  const int edits = std::uniform_int_distribution<int>(0, 6)(rng);
  for (int e = 0; e < edits; ++e) {
    const std::size_t at = lines.empty() ? 0 : rng() % (lines.size() + 1);
    // Keeps the stretch inside the list: with 10 lines and at = 8, a wish for 4 becomes 2. It is 0
    // at the end of the list and for an empty one.
    const std::size_t span = std::min<std::size_t>(rng() % 4 + 1, lines.size() - std::min(at, lines.size()));
    // A copy, because the erase and insert calls below invalidate iterators into lines.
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
        // Replaces at most span lines, so the copy stays inside the list and its length does not
        // change.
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

TEST_F(LineCompareTest, RandomListsMatchTheScanningComparisonAndRebuild) {
  std::mt19937 rng(20240601);
  for (int round = 0; round < 1500; ++round) {
    // Gives 2 to 10, the size of the word table at most. A small alphabet makes many lines repeat
    // and so gives many possible matches.
    const int alphabet = 2 + round % 9;
    // Every 50th round starts from an empty kept list, and every 7th compares two unrelated lists
    // instead of an edited one.
    const Lines kept = RandomList(rng, alphabet, round % 50 == 0 ? 0 : 30);
    const Lines current = round % 7 == 0 ? RandomList(rng, alphabet, 30) : Edited(rng, kept, alphabet);
    SCOPED_TRACE("kept: " + CrLfLines(kept) + "current: " + CrLfLines(current));
    const BodyRun run = Compare(current, kept);
    ASSERT_EQ(run.result.outcome, BodyOutcome::kWritten);
    // Run gives an empty optional when a window is full, and that equals no body.
    ASSERT_EQ(run.body, ReferenceComparison(current, kept).Run());
    ASSERT_EQ(ApplyBody(CrLfLines(kept), run.body), CrLfLines(current));
  }
}

// Lists larger than the read and write buffers, with deep look-aheads.
TEST_F(LineCompareTest, LargeListsMatchTheScanningComparisonAndRebuild) {
  std::mt19937 rng(7);
  Lines kept;
  // The cycles of 50, 26 and 3000 meet again only after 39000 lines, so the 20000 lines all
  // differ.
  for (int i = 0; i < 20000; ++i)
    kept.push_back(std::string(40 + i % 50, char('a' + i % 26)) + std::to_string(i % 3000));
  Lines current = kept;
  for (int i = 0; i < 300; ++i) current = Edited(rng, current, 4);
  // Puts 800 lines from further down near the top, so the new window must grow by about that many
  // lines before the lists meet again.
  current.insert(current.begin() + 100, kept.begin() + 5000, kept.begin() + 5800);
  const BodyRun run = Compare(current, kept);
  ASSERT_EQ(run.result.outcome, BodyOutcome::kWritten);
  EXPECT_EQ(run.body, ReferenceComparison(current, kept).Run());
  EXPECT_EQ(ApplyBody(CrLfLines(kept), run.body), CrLfLines(current));
  // Makes sure that the edits left many separate changes to compare.
  EXPECT_GT(run.result.blocks, 100);
}

}  // namespace
}  // namespace kob::make
