#include "compare/line_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compare/line_hash.h"
#include "compare/list_file.h"
#include "list_reference.h"
#include "platform/error_number.h"
#include "platform/file.h"
#include "test_util.h"

namespace kob::compare {
namespace {

using testing::CrLfLines;
using testing::ScopedTempDir;
using testing::WriteFile;

// What a reader handed out: the lines' bytes (read by offset where the
// reader did not hold them), their spans, and where the text ended.
struct ReadResult {
  std::vector<std::string> lines;
  std::vector<LineSpan> spans;
  std::int64_t text_end = -1;
};

class LineReaderTest : public ::testing::Test {
 protected:
  void WriteList(const std::string& bytes) {
    bytes_ = bytes;
    WriteFile(dir_.Path("LIST.BBS"), bytes);
  }

  // Reads the whole list through a reader with `buffer_size`.
  ReadResult ReadAll(std::size_t buffer_size = kReadBufferSize) {
    platform::File file;
    EXPECT_EQ(platform::File::OpenExisting(dir_.Path("LIST.BBS"), platform::OpenMode::kRead, &file),
              platform::kOk);
    ListFile list(&file);
    LineReader reader(&list, buffer_size);
    reader.Start();
    ReadResult result;
    while (!reader.AtEnd()) {
      Line line;
      reader.ReadLine(&line);
      const std::string bytes =
          bytes_.substr(static_cast<std::size_t>(line.span.offset), static_cast<std::size_t>(line.span.size));
      if (line.whole) {
        EXPECT_EQ(line.bytes, bytes);
      }
      EXPECT_EQ(line.Hash(), HashLine(bytes));
      result.lines.push_back(bytes);
      result.spans.push_back(line.span);
      if (result.lines.size() > 100000) break;  // a reader that never ends
    }
    result.text_end = reader.text_end();
    return result;
  }

  ScopedTempDir dir_;
  std::string bytes_;
};

// "a", "bb", ... cycled, so that lines end at every offset of a buffer.
std::vector<std::string> ShortLines(int count) {
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i)
    lines.push_back(std::string(static_cast<std::size_t>(i % 23), char('a' + i % 26)));
  return lines;
}

std::vector<std::string> WithCrLf(std::vector<std::string> lines) {
  for (std::string& line : lines) line += "\r\n";
  return lines;
}

struct Case {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;
};

std::vector<Case> Cases() {
  std::string l600;
  for (int i = 0; i < 600; ++i) l600 += char('A' + i % 26);
  std::string with_ctrl_z = l600;
  with_ctrl_z[280] = 26;
  const std::string nul("A\0B\r\n\0\r\n", 8);
  return {
      {"CrLfLines", "A\r\nB\r\n", {"A\r\n", "B\r\n"}},
      {"EmptyFile", "", {}},
      {"OnlyCtrlZ", "\x1a", {}},
      {"EmptyLines", "\r\n\r\n", {"\r\n", "\r\n"}},
      {"CtrlZPaddingAfterLastCrLf", "A\r\nB\r\n\x1a\x1a\x1a", {"A\r\n", "B\r\n"}},
      {"LfLines", "A\nB\nC\n", {"A\n", "B\n", "C\n"}},
      {"LoneCrEndsLine", "A\rB\r\n", {"A\r", "B\r\n"}},
      {"LfCrIsTwoLineEnds", "A\n\rB", {"A\n", "\r", "B"}},
      {"CrAtPhysicalEnd", "A\r\nB\r", {"A\r\n", "B\r"}},
      {"CrBeforeCtrlZ", "A\r\nB\r\x1a\n", {"A\r\n", "B\r"}},
      {"LastLineWithoutLineEnd", "A\r\nB", {"A\r\n", "B"}},
      {"CtrlZEndsLine",
       "A\r\nB\x1a"
       "C\r\n",
       {"A\r\n", "B"}},
      {"MixedEnds", "A\r\nB\nC\rD", {"A\r\n", "B\n", "C\r", "D"}},
      {"NulBytes", nul, {std::string("A\0B\r\n", 5), std::string("\0\r\n", 3)}},
      {"LongLine", "A\r\n" + l600 + "\r\nB\r\n", {"A\r\n", l600 + "\r\n", "B\r\n"}},
      {"LongLastLine", "A\r\n" + l600, {"A\r\n", l600}},
      {"LongLineWithLoneCr", l600 + "\rB\n", {l600 + "\r", "B\n"}},
      {"CtrlZInLongLine", "A\r\n" + with_ctrl_z + "\r\nB\r\n", {"A\r\n", l600.substr(0, 280)}},
      {"ManyShortLines", CrLfLines(ShortLines(300)), WithCrLf(ShortLines(300))},
      {"ManyShortLinesCtrlZ",
       CrLfLines(ShortLines(300)) + "\x1a"
                                    "junk\r",
       WithCrLf(ShortLines(300))},
  };
}

// The lines as the reference model splits them, for cases given by bytes.
std::vector<std::string> ModelLines(const std::string& bytes) { return reference::SplitList(bytes).lines; }

TEST_F(LineReaderTest, SplitsLinesWithTheirOwnEnds) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    WriteList(c.bytes);
    const ReadResult got = ReadAll();
    EXPECT_EQ(got.lines, c.lines);
    EXPECT_EQ(got.lines, ModelLines(c.bytes));
    EXPECT_EQ(got.text_end,
              static_cast<std::int64_t>(c.bytes.find('\x1a') == std::string::npos ? c.bytes.size()
                                                                                  : c.bytes.find('\x1a')));
    std::int64_t at = 0;
    for (const LineSpan& span : got.spans) {
      EXPECT_EQ(span.offset, at);  // the lines are the text, one after another
      at = span.end();
    }
    EXPECT_EQ(at, got.text_end);
  }
}

// Every buffer size from the smallest on puts each line end, CR LF pair,
// long line and Ctrl-Z at every position relative to a refill; lines longer
// than the buffer are handed out by span and hash.
TEST_F(LineReaderTest, SmallBuffersGiveTheSameLines) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    WriteList(c.bytes);
    const std::vector<std::string> model = ModelLines(c.bytes);
    for (std::size_t size = kMinReadBufferSize; size <= kMinReadBufferSize + 350; ++size) {
      SCOPED_TRACE("buffer " + std::to_string(size));
      EXPECT_EQ(ReadAll(size).lines, model);
      if (HasFailure()) return;
    }
  }
}

// Where the text ends right where a buffer ends, at a Ctrl-Z, a lone CR or
// the physical end, the reader knows it before handing out another line.
TEST_F(LineReaderTest, TextEndingWhereABufferEnds) {
  for (std::size_t size = kMinReadBufferSize; size <= kMinReadBufferSize + 40; ++size) {
    for (const std::string tail : {"\x1a"
                                   "JUNK\r",
                                   "", "\r", "\n"}) {
      std::string text;
      while (text.size() + 10 < size) text += "1234567\r\n";
      text += std::string(size - text.size() - 2, 'x') + "\r\n";
      SCOPED_TRACE(std::to_string(size) + " " + ::testing::PrintToString(tail));
      WriteList(text + tail);
      EXPECT_EQ(ReadAll(size).lines, ModelLines(text + tail));
      if (HasFailure()) return;
    }
  }
}

TEST_F(LineReaderTest, LinesOfAMegabyteAndMoreAreHandedOutBySpan) {
  const std::string mega(std::size_t{1} << 20, 'm');
  WriteList("A\r\n" + mega + "\r\n" + mega + "\r" + mega + "B\r\n" + mega);
  const ReadResult got = ReadAll();
  EXPECT_EQ(got.lines, (std::vector<std::string>{"A\r\n", mega + "\r\n", mega + "\r", mega + "B\r\n", mega}));
}

TEST_F(LineReaderTest, TooSmallBufferIsRaisedToTheMinimum) {
  const std::vector<std::string> lines = ShortLines(50);
  WriteList(CrLfLines(lines));
  EXPECT_EQ(ReadAll(1).lines, ModelLines(CrLfLines(lines)));
}

TEST_F(LineReaderTest, AtEndRightAfterTheLastLine) {
  WriteList("A\r\n\x1a");
  platform::File file;
  ASSERT_EQ(platform::File::OpenExisting(dir_.Path("LIST.BBS"), platform::OpenMode::kRead, &file),
            platform::kOk);
  ListFile list(&file);
  LineReader reader(&list);
  reader.Start();
  EXPECT_FALSE(reader.AtEnd());
  Line line;
  reader.ReadLine(&line);
  EXPECT_EQ(line.bytes, "A\r\n");
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(reader.text_end(), 3);
}

// What the bulk comparison sees: the bytes ahead, passed over by whole
// lines, then read on; and lines read before still held by offset.
TEST_F(LineReaderTest, AheadAdvanceAndBufferedAgree) {
  WriteList(CrLfLines(ShortLines(200)));
  platform::File file;
  ASSERT_EQ(platform::File::OpenExisting(dir_.Path("LIST.BBS"), platform::OpenMode::kRead, &file),
            platform::kOk);
  ListFile list(&file);
  LineReader reader(&list, 128);
  reader.Start();
  // The last byte read is held back while more of the list follows.
  EXPECT_EQ(reader.Ahead(), bytes_.substr(0, 127));
  reader.Advance(2 + 3);  // the first two lines, "\r\n" and "b\r\n"
  EXPECT_EQ(reader.position(), 5);
  EXPECT_EQ(reader.Buffered(2, 3), "b\r\n");
  Line line;
  reader.ReadLine(&line);
  EXPECT_EQ(line.bytes, "cc\r\n");
  reader.Refill();
  EXPECT_EQ(reader.Ahead(), bytes_.substr(9, 127));
  EXPECT_EQ(reader.Buffered(2, 3), "");  // moved out by the refill
  EXPECT_EQ(reader.Buffered(9, 4), "ddd\r");
}

TEST_F(LineReaderTest, StartsAtTheGivenOffset) {
  WriteList("A\r\nB\r\nC\r\n");
  platform::File file;
  ASSERT_EQ(platform::File::OpenExisting(dir_.Path("LIST.BBS"), platform::OpenMode::kRead, &file),
            platform::kOk);
  ListFile list(&file);
  LineReader reader(&list);
  reader.Start(3);
  Line line;
  reader.ReadLine(&line);
  EXPECT_EQ(line.bytes, "B\r\n");
  EXPECT_EQ(line.span.offset, 3);
}

// A failed read ends the list where the bytes read before it end, and the
// file remembers the error.
TEST_F(LineReaderTest, AFailedReadEndsTheListAndIsRemembered) {
  WriteList("A\r\n");
  platform::File file;
  ASSERT_EQ(platform::File::OpenExisting(dir_.Path("LIST.BBS"), platform::OpenMode::kWrite, &file),
            platform::kOk);
  ListFile list(&file);
  LineReader reader(&list);
  reader.Start();
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_TRUE(list.failed());
  EXPECT_NE(list.error(), platform::kOk);
  char byte = 0;
  EXPECT_EQ(list.ReadAt(0, &byte, 1), 0u);
}

}  // namespace
}  // namespace kob::compare
