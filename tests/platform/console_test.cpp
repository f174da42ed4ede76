/*
 * Checks the line-oriented screen output and the test for a journal stream, by reading back the
 * exact bytes that reach a descriptor. The screen tests run twice, as a terminal and as a pipe or
 * file. On a terminal, text goes out at once and a move to a column becomes an escape sequence.
 * Elsewhere the line is held and edited in memory until it ends, so that redrawn progress leaves
 * just its final state. The journal test works on the process environment and puts it back
 * afterwards.
 */
#include "platform/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/error_number.h"
#include "test_util.h"

namespace kob::platform {
namespace {

using testing::ReadFile, testing::ScopedTempDir;

// A Screen writing into a temporary file, so that the bytes it emits can be
// read back.
class ScreenTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    fd_ = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd_, 0);
  }
  void TearDown() override { close(fd_); }

  bool terminal() const { return GetParam(); }
  std::string Written() const { return ReadFile(path_); }

  // Declared before path_, whose initializer calls it; members are initialized in the order of
  // their declaration.
  ScopedTempDir dir_;
  std::string path_ = dir_.Path("screen");
  int fd_ = -1;
};

TEST_P(ScreenTest, WritesLines) {
  Screen screen(fd_, terminal());
  EXPECT_EQ(screen.is_terminal(), terminal());
  ASSERT_EQ(screen.WriteLine(""), kOk);
  ASSERT_EQ(screen.WriteLine("KOB - Tamvoro V1.73"), kOk);
  ASSERT_EQ(screen.Write("Aktualisiere "), kOk);
  ASSERT_EQ(screen.Write("Filelisten ..."), kOk);
  ASSERT_EQ(screen.EndLine(), kOk);
  // Ending a line when none is open writes an empty one, hence the double newline at the end of
  // the expected text.
  ASSERT_EQ(screen.EndLine(), kOk);
  EXPECT_EQ(Written(), "\nKOB - Tamvoro V1.73\nAktualisiere Filelisten ...\n\n");
}

TEST_P(ScreenTest, TracksWhetherALineIsOpen) {
  Screen screen(fd_, terminal());
  EXPECT_FALSE(screen.line_open());
  ASSERT_EQ(screen.Write("Block "), kOk);
  EXPECT_TRUE(screen.line_open());
  ASSERT_EQ(screen.EndLine(), kOk);
  EXPECT_FALSE(screen.line_open());
  // A move alone opens the line, even though no text has been written on it.
  ASSERT_EQ(screen.MoveToColumn(3), kOk);
  EXPECT_TRUE(screen.line_open());
  ASSERT_EQ(screen.WriteLine("x"), kOk);
  EXPECT_FALSE(screen.line_open());
}

TEST_P(ScreenTest, RedrawsInPlace) {
  Screen screen(fd_, terminal());
  ASSERT_EQ(screen.Write("Erstelle Diff-File QX123456.042 ... Block 1"), kOk);
  // Columns count from 1: "Erstelle Diff-File QX123456.042 ... Block " takes 42 of them, so the
  // block number starts at 43. "2" and then "10" overwrite it from there.
  ASSERT_EQ(screen.MoveToColumn(43), kOk);
  ASSERT_EQ(screen.Write("2"), kOk);
  ASSERT_EQ(screen.MoveToColumn(43), kOk);
  ASSERT_EQ(screen.Write("10"), kOk);
  ASSERT_EQ(screen.EndLine(), kOk);
  if (terminal()) {
    EXPECT_EQ(Written(), "Erstelle Diff-File QX123456.042 ... Block 1\x1b[43G2\x1b[43G10\n");
  } else {
    EXPECT_EQ(Written(), "Erstelle Diff-File QX123456.042 ... Block 10\n");
  }
}

// Each block character takes three bytes in UTF-8 but one column. Four of them and a blank fill
// columns 1 to 5, so the percentage starts at 6. Counting bytes would put the new text in the
// middle of a character.
TEST_P(ScreenTest, CountsAUtf8CharacterAsOneColumn) {
  Screen screen(fd_, terminal());
  ASSERT_EQ(screen.Write("▒▒▒▒ 0%"), kOk);
  ASSERT_EQ(screen.MoveToColumn(1), kOk);
  ASSERT_EQ(screen.Write("██"), kOk);
  ASSERT_EQ(screen.MoveToColumn(6), kOk);
  ASSERT_EQ(screen.Write("50%"), kOk);
  ASSERT_EQ(screen.EndLine(), kOk);
  if (terminal()) {
    EXPECT_EQ(Written(), "▒▒▒▒ 0%\x1b[1G██\x1b[6G50%\n");
  } else {
    EXPECT_EQ(Written(), "██▒▒ 50%\n");
  }
}

// Off a terminal the gap must be filled by hand: "a", a move to 4 and "b" give "a", two blanks and
// "b"; "c" then replaces the "a". A terminal gets just the escape sequences.
TEST_P(ScreenTest, AColumnBeyondTheTextIsReachedWithBlanks) {
  Screen screen(fd_, terminal());
  ASSERT_EQ(screen.Write("a"), kOk);
  ASSERT_EQ(screen.MoveToColumn(4), kOk);
  ASSERT_EQ(screen.Write("b"), kOk);
  ASSERT_EQ(screen.MoveToColumn(0), kOk);  // below 1 counts as column 1
  ASSERT_EQ(screen.Write("c"), kOk);
  ASSERT_EQ(screen.EndLine(), kOk);
  if (terminal()) {
    EXPECT_EQ(Written(), "a\x1b[4Gb\x1b[1Gc\n");
  } else {
    EXPECT_EQ(Written(), "c  b\n");
  }
}

TEST_P(ScreenTest, OffATerminalNothingIsWrittenBeforeTheLineEnds) {
  Screen screen(fd_, terminal());
  ASSERT_EQ(screen.Write("Block 1"), kOk);
  EXPECT_EQ(Written(), terminal() ? "Block 1" : "");
}

TEST_P(ScreenTest, AFailingWriteGivesTheWriteError) {
  // Linux refuses every write to this device with ENOSPC, which gives a disk write error without
  // filling a disk.
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  Screen screen(full, terminal());
  EXPECT_EQ(screen.WriteLine("KOB - Tamvoro V1.73"), kDiskWriteError);
  close(full);

  Screen closed(-1, terminal());
  EXPECT_EQ(closed.WriteLine("x"), kInvalidHandle);
}

// The prefix also stands before an empty line, as the last "<3>" shows. Off a terminal it does not
// count as a column: the move to column 1 lets "b" replace "a" and leaves the prefix alone.
TEST_P(ScreenTest, EveryLineStartsWithThePrefix) {
  Screen screen(fd_, terminal(), "<3>");
  ASSERT_EQ(screen.WriteLine("Fehler: (3) Angabe über INPATH fehlt !"), kOk);
  ASSERT_EQ(screen.Write("a"), kOk);
  ASSERT_EQ(screen.MoveToColumn(1), kOk);
  ASSERT_EQ(screen.Write("b"), kOk);
  ASSERT_EQ(screen.EndLine(), kOk);
  ASSERT_EQ(screen.EndLine(), kOk);
  if (terminal()) {
    EXPECT_EQ(Written(), "<3>Fehler: (3) Angabe über INPATH fehlt !\n<3>a\x1b[1Gb\n<3>\n");
  } else {
    EXPECT_EQ(Written(), "<3>Fehler: (3) Angabe über INPATH fehlt !\n<3>b\n<3>\n");
  }
}

TEST(IsJournalStreamTest, ComparesDeviceAndInodeWithJournalStream) {
  ScopedTempDir dir;
  const int fd = open(dir.Path("journal").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  struct stat st {};
  ASSERT_EQ(fstat(fd, &st), 0);
  const std::string device = std::to_string(st.st_dev);
  const std::string inode = std::to_string(st.st_ino);
  const char* saved = getenv("JOURNAL_STREAM");
  // Copied because setenv and unsetenv below may invalidate the text that getenv points to;
  // afterwards the old pointer is just compared with null.
  const std::string saved_value = saved == nullptr ? "" : saved;
  struct Case {
    const char* value;  // nullptr: unset
    bool journal;
  };
  // The strings are named variables because the cases keep bare pointers into them, which must
  // stay valid through the loop.
  const std::string same = device + ":" + inode;
  const std::string other_inode = device + ":" + std::to_string(st.st_ino + 1);
  const std::string trailing = same + "x";
  const Case cases[] = {{same.c_str(), true},         {nullptr, false},          {"", false},
                        {other_inode.c_str(), false}, {trailing.c_str(), false}, {inode.c_str(), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "unset" : c.value);
    if (c.value == nullptr) {
      unsetenv("JOURNAL_STREAM");
    } else {
      setenv("JOURNAL_STREAM", c.value, 1);
    }
    EXPECT_EQ(IsJournalStream(fd), c.journal);
  }
  close(fd);
  if (saved != nullptr) {
    setenv("JOURNAL_STREAM", saved_value.c_str(), 1);
  } else {
    unsetenv("JOURNAL_STREAM");
  }
}

// GoogleTest appends this to the test name, so it may hold only letters, digits and underscores
// and must differ between the two values.
std::string ScreenKind(const ::testing::TestParamInfo<bool>& param) {
  return param.param ? "Terminal" : "PipeOrFile";
}

INSTANTIATE_TEST_SUITE_P(TerminalOrNot, ScreenTest, ::testing::Bool(), ScreenKind);

}  // namespace
}  // namespace kob::platform
