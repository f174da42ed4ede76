/*
 * Checks how LineReader splits a list into lines and which irregular line it reports. A table of
 * byte strings with the expected lines runs first with the default buffer and then with many small
 * ones, since the result must not depend on where a refill falls. ReadAll opens the file, calls
 * Start and reads until AtEnd; ExpectResult compares the outcome with the table. Separate tests
 * cover a buffer size that is too small, the moment at which AtEnd becomes true, and a file that
 * cannot be read.
 */
#include "make/line_reader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/error_number.h"
#include "platform/file.h"
#include "test_util.h"

namespace kob::make {
namespace {

using testing::CrLfLines;
using testing::ScopedTempDir;
using testing::WriteFile;

struct ReadResult {
  std::vector<std::string> lines;
  std::optional<LineIrregularity> irregular;
};

class LineReaderTest : public ::testing::Test {
 protected:
  void WriteList(const std::string& bytes) { WriteFile(dir_.Path("LIST.BBS"), bytes); }

  // Reads the whole list through a reader with `buffer_size`.
  ReadResult ReadAll(std::size_t buffer_size = kReadBufferSize) {
    platform::File file;
    EXPECT_EQ(platform::File::OpenExisting(dir_.Path("LIST.BBS"), platform::OpenMode::kRead, &file),
              platform::kOk);
    LineReader reader(&file, buffer_size);
    // Start comes before the first AtEnd, so that an empty list is at its end without a ReadLine.
    EXPECT_EQ(reader.Start(), platform::kOk);
    ReadResult result;
    while (!reader.AtEnd()) {
      std::string_view line;
      EXPECT_EQ(reader.ReadLine(&line), platform::kOk);
      // Copies the bytes, as a string_view does not own what it points to.
      result.lines.emplace_back(line);
      if (result.lines.size() > 100000) break;  // a reader that never ends
    }
    // Cut and irregular lines count like the others.
    EXPECT_EQ(reader.lines_read(), static_cast<std::int64_t>(result.lines.size()));
    result.irregular = reader.first_irregular();
    return result;
  }

  ScopedTempDir dir_;
};

struct Case {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;
  std::optional<LineIrregularity> irregular;
};

std::string Repeat(char c, std::size_t n) { return std::string(n, c); }

// "a", "bb", ... cycled, so that lines end at every offset of a buffer.
std::vector<std::string> ShortLines(int count) {
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i)
    lines.push_back(std::string(static_cast<std::size_t>(i % 23), char('a' + i % 26)));
  return lines;
}

std::vector<Case> Cases() {
  const std::string l255 = Repeat('x', 255);
  std::string l600;
  for (int i = 0; i < 600; ++i) l600 += char('A' + i % 26);
  // A long line keeps its first 255 characters; the rest up to its line end is skipped and does
  // not become a line of its own.
  const std::string cut600 = l600.substr(0, 255);
  std::string junk_after_ctrl_z = l600;
  // 26 is Ctrl-Z. At offset 280 it lies behind the cut at 255, so the reader must notice it while
  // skipping. The list ends there, and the B after it is not read.
  junk_after_ctrl_z[280] = 26;
  using K = IrregularKind;
  // CR LF ends a line, and a lone LF is part of its text. A lone CR ends a line too but makes it
  // irregular, as does the end of the list, or a Ctrl-Z, without CR LF. A line that is both too
  // long and badly ended counts as kLongLine. One literal is split after \x1a because the C behind
  // it is a hex digit and would be read as part of the escape.
  return {
      {"CrLfLines", "A\r\nB\r\n", {"A", "B"}, std::nullopt},
      {"EmptyFile", "", {}, std::nullopt},
      {"OnlyCtrlZ", "\x1a", {}, std::nullopt},
      {"EmptyLines", "\r\n\r\n", {"", ""}, std::nullopt},
      {"CtrlZPaddingAfterLastCrLf", "A\r\nB\r\n\x1a\x1a\x1a", {"A", "B"}, std::nullopt},
      {"LoneLfInsideLine", "A\nB\r\nC\r\n", {"A\nB", "C"}, std::nullopt},
      {"LoneCrEndsLine", "A\rB\r\n", {"A", "B"}, LineIrregularity{1, K::kLoneCr}},
      {"CrAtPhysicalEnd", "A\r\nB\r", {"A", "B"}, LineIrregularity{2, K::kLoneCr}},
      {"CrBeforeCtrlZ", "A\r\nB\r\x1a", {"A", "B"}, LineIrregularity{2, K::kLoneCr}},
      {"LastLineWithoutCrLf", "A\r\nB", {"A", "B"}, LineIrregularity{2, K::kUnendedLine}},
      {"CtrlZEndsLine",
       "A\r\nB\x1a"
       "C\r\n",
       {"A", "B"},
       LineIrregularity{2, K::kUnendedLine}},
      {"LfLineEndsMakeOneLine", "A\nB\nC\n", {"A\nB\nC\n"}, LineIrregularity{1, K::kUnendedLine}},
      {"FirstIrregularLineIsKept", "A\r\nB\rC", {"A", "B", "C"}, LineIrregularity{2, K::kLoneCr}},
      {"Line255", l255 + "\r\nB\r\n", {l255, "B"}, std::nullopt},
      {"Line255AfterShortLines",
       CrLfLines({"A", l255, "BC", l255, "D"}),
       {"A", l255, "BC", l255, "D"},
       std::nullopt},
      {"Line255AtEndWithoutCrLf", "A\r\n" + l255, {"A", l255}, LineIrregularity{2, K::kUnendedLine}},
      {"Line256IsCut",
       Repeat('y', 256) + "\r\nB\r\n",
       {Repeat('y', 255), "B"},
       LineIrregularity{1, K::kLongLine}},
      {"Line600IsCut", "A\r\n" + l600 + "\r\nB\r\n", {"A", cut600, "B"}, LineIrregularity{2, K::kLongLine}},
      {"LongLastLine", "A\r\n" + l600 + "\r\n", {"A", cut600}, LineIrregularity{2, K::kLongLine}},
      {"LongLineWithLoneCr", l600 + "\rB\r\n", {cut600, "B"}, LineIrregularity{1, K::kLongLine}},
      {"LongLineAtPhysicalEnd", l600, {cut600}, LineIrregularity{1, K::kLongLine}},
      {"Line256AtEnd", Repeat('z', 256), {Repeat('z', 255)}, LineIrregularity{1, K::kLongLine}},
      {"CtrlZInSkippedRest",
       "A\r\n" + junk_after_ctrl_z + "\r\nB\r\n",
       {"A", cut600},
       LineIrregularity{2, K::kLongLine}},
      {"ManyShortLines", CrLfLines(ShortLines(300)), ShortLines(300), std::nullopt},
      {"ManyShortLinesCtrlZ",
       CrLfLines(ShortLines(300)) + "\x1a"
                                    "junk\r",
       ShortLines(300), std::nullopt},
      {"LongLinesInARow",
       CrLfLines({l600, l600, "C"}),
       {cut600, cut600, "C"},
       LineIrregularity{1, K::kLongLine}},
  };
}

void ExpectResult(const Case& c, const ReadResult& got) {
  EXPECT_EQ(got.lines, c.lines);
  // Fatal, since the values below are read from both optionals. It leaves this function alone; the
  // caller goes on with its loop.
  ASSERT_EQ(got.irregular.has_value(), c.irregular.has_value());
  if (c.irregular) {
    EXPECT_EQ(got.irregular->line_number, c.irregular->line_number);
    EXPECT_EQ(got.irregular->kind, c.irregular->kind);
  }
}

TEST_F(LineReaderTest, SplitsLinesAndFindsTheFirstIrregularLine) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    WriteList(c.bytes);
    ExpectResult(c, ReadAll());
  }
}

// Every buffer size from the smallest on puts each line end, CR LF pair,
// long-line rest and Ctrl-Z at every position relative to a refill.
TEST_F(LineReaderTest, SmallBuffersGiveTheSameLines) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    WriteList(c.bytes);
    // Tries 351 sizes, enough to move the buffer end across a whole line of 255 characters and its
    // CR LF.
    for (std::size_t size = kMinReadBufferSize; size <= kMinReadBufferSize + 350; ++size) {
      SCOPED_TRACE("buffer " + std::to_string(size));
      ExpectResult(c, ReadAll(size));
      // One failing size is enough; the sizes after it would mostly repeat the same messages.
      if (HasFailure()) return;
    }
  }
}

TEST_F(LineReaderTest, TooSmallBufferIsRaisedToTheMinimum) {
  const std::vector<std::string> lines = ShortLines(50);
  WriteList(CrLfLines(lines));
  // Asks for a buffer of 1 byte; the lines must come out whole all the same.
  EXPECT_EQ(ReadAll(1).lines, lines);
}

TEST_F(LineReaderTest, AtEndRightAfterTheLastLine) {
  WriteList("A\r\n\x1a");
  platform::File file;
  ASSERT_EQ(platform::File::OpenExisting(dir_.Path("LIST.BBS"), platform::OpenMode::kRead, &file),
            platform::kOk);
  LineReader reader(&file);
  ASSERT_EQ(reader.Start(), platform::kOk);
  EXPECT_FALSE(reader.AtEnd());
  std::string_view line;
  ASSERT_EQ(reader.ReadLine(&line), platform::kOk);
  EXPECT_EQ(line, "A");
  // The Ctrl-Z is still in the file, yet the reader must know that no line follows without another
  // ReadLine. The loop in ReadAll depends on this, or it would get one line too many.
  EXPECT_TRUE(reader.AtEnd());
}

TEST_F(LineReaderTest, ReadErrorIsReturned) {
  WriteList("A\r\n");
  platform::File file;
  // Opened for writing only, so the first read fails. Start must already return that error, before
  // any ReadLine.
  ASSERT_EQ(platform::File::OpenExisting(dir_.Path("LIST.BBS"), platform::OpenMode::kWrite, &file),
            platform::kOk);
  LineReader reader(&file);
  EXPECT_NE(reader.Start(), platform::kOk);
}

}  // namespace
}  // namespace kob::make
