#include "diff/list_size.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kob::diff {
namespace {

const std::string kZ(1, kCtrlZ);

ListEnd EndOf(const std::vector<std::string>& pieces) {
  ListEnd end;
  for (const std::string& piece : pieces) end.Add(piece.data(), piece.size());
  return end;
}

// The end is told the same however the list is cut into pieces.
TEST(ListEnd, TellsTheCtrlZRunAndTheLineEndBeforeItAcrossPieces) {
  const struct {
    const char* what;
    std::vector<std::string> pieces;
    std::int64_t run;
    bool ends_line;
  } cases[] = {
      {"nothing", {}, 0, true},
      {"a line", {"A\r\n"}, 0, true},
      {"an unended line", {"A\r\nB"}, 0, false},
      {"padding", {"A\r\n" + kZ + kZ}, 2, true},
      {"padding alone", {kZ + kZ + kZ}, 3, true},
      {"CR and LF in two pieces", {"A\r", "\n", kZ}, 1, true},
      {"LF alone in its piece", {"A", "\r", "\n"}, 0, true},
      {"padding in pieces of its own", {"A\r\n", kZ, kZ + kZ, kZ}, 4, true},
      {"text after padding", {"A\r\n" + kZ, "B\r\n"}, 0, true},
      {"a lone LF", {"A\n" + kZ}, 1, false},
      {"Ctrl-Z inside the text", {"A" + kZ + "B\r\n"}, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ListEnd end = EndOf(c.pieces);
    std::int64_t size = 0;
    for (const std::string& piece : c.pieces) size += static_cast<std::int64_t>(piece.size());
    EXPECT_EQ(end.size(), size);
    EXPECT_EQ(end.ctrl_z_run(), c.run);
    EXPECT_EQ(end.text_ends_line(), c.ends_line);
  }
}

TEST(HasNSize, ComparesModulo2To32) {
  EXPECT_TRUE(HasNSize(5, 5));
  EXPECT_FALSE(HasNSize(5, 6));
  // A list of 4 GB and more: NSize holds its size modulo 2^32, negative
  // when the 32nd bit is set.
  EXPECT_TRUE(HasNSize((std::int64_t{1} << 32) + 7, 7));
  EXPECT_TRUE(HasNSize(std::int64_t{3} << 30, static_cast<std::int32_t>(0xC0000000u)));
  EXPECT_FALSE(HasNSize(std::int64_t{1} << 32, 1));
}

TEST(FitToNSize, OnlyCtrlZPaddingBehindTheLastLineEndIsMadeTheSenders) {
  const std::string text = "A\r\nB\r\n";  // 6 bytes
  const struct {
    const char* what;
    std::string list;
    std::int32_t n_size;
    bool old_padded;
    SizeFit fit;
    std::int64_t size;
  } cases[] = {
      {"exact", text, 6, false, SizeFit::kExact, 6},
      {"exact with padding", text + kZ, 7, false, SizeFit::kExact, 7},
      // A tail dropped the padding; the old list had some.
      {"padding dropped", text, 6 + 122, true, SizeFit::kPad, 128},
      // The end record carried the old list's padding, the sender's is another.
      {"less padding than the sender's", text + kZ, 10, false, SizeFit::kPad, 10},
      {"more padding than the sender's", text + std::string(50, kCtrlZ), 8, false, SizeFit::kTrim, 8},
      {"all padding goes", text + std::string(50, kCtrlZ), 6, false, SizeFit::kTrim, 6},
      // Not padding: a list that is no padded list, lines missing or left over.
      {"short, no padding anywhere", text, 10, false, SizeFit::kMismatch, 6},
      {"a record's worth short", text + kZ, 6 + 1 + 128, true, SizeFit::kMismatch, 7},
      {"the text cut", text + kZ, 3, false, SizeFit::kMismatch, 7},
      {"more than the padding over", text + std::string(2, kCtrlZ), 5, false, SizeFit::kMismatch, 8},
      {"an unended line before the padding", "A\r\nB" + kZ, 9, true, SizeFit::kMismatch, 5},
      {"too long, no padding", text + "C\r\n", 6, false, SizeFit::kMismatch, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const SizeVerdict verdict = FitToNSize(EndOf({c.list}), c.n_size, c.old_padded);
    EXPECT_EQ(verdict.fit, c.fit);
    EXPECT_EQ(verdict.size, c.size);
  }
}

}  // namespace
}  // namespace kob::diff
