/*
 * Tests the progress line in two layers: ProgressText turns two byte counts into a percentage and
 * a bar of block characters, and ProgressDisplay puts that text on a Screen. The display tests let
 * the screen write into a file and read back what arrived there, once as a terminal and once not.
 */
#include "update/progress.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/console.h"
#include "test_util.h"

namespace kob::update {
namespace {

// The cells are strings because a block character takes several bytes in UTF-8, so the fill
// constructor of std::string cannot repeat it.
std::string Repeat(const std::string& cell, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += cell;
  return text;
}

const std::string kFull = "\u2588";
const std::string kShade = "\u2592";

TEST(ProgressText, ShowsPercentageAndBar) {
  struct Case {
    std::int64_t done;
    std::int64_t total;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {0, 200, "  0% " + Repeat(kShade, 40)},
      {100, 200, " 50% " + Repeat(kFull, 20) + Repeat(kShade, 20)},
      {200, 200, "100% " + Repeat(kFull, 40)},
      // 1.25 % shows as 1; the bar's 0.5 block rounds away from zero.
      {1, 80, "  1% " + Repeat(kFull, 1) + Repeat(kShade, 39)},
      {1, 200, "  1% " + Repeat(kShade, 40)},  // 0.5 % rounds up, 0.2 blocks down
      {220, 200, "110% " + Repeat(kFull, 44)},
      {0, 0, "100% " + Repeat(kFull, 40)},
      {5, 0, "100% " + Repeat(kFull, 40)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.done) + " of " + std::to_string(c.total));
    EXPECT_EQ(ProgressText(c.done, c.total), c.expected);
  }
}

// An NSize far below what is written must not draw an endless bar.
TEST(ProgressText, OverfullBarStopsAtTheEndOfTheLine) {
  // A bar for 1000 % would need 400 blocks and is cut at 46, while the number is printed in full.
  // A negative total gives a negative percentage and an empty bar.
  EXPECT_EQ(ProgressText(1000, 100), "1000% " + Repeat(kFull, 46));
  EXPECT_EQ(ProgressText(100'000'000, 1), "10000000000% " + Repeat(kFull, 46));
  EXPECT_EQ(ProgressText(10, -100), "-10% " + Repeat(kShade, 40));
}

class ProgressDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.Path("screen");
    fd_ = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd_, 0);
  }
  void TearDown() override { close(fd_); }

  std::size_t Redraws() const {
    const std::string written = testing::ReadFile(path_);
    std::size_t count = 0;
    // Each redraw is recognised by the escape sequence that moves the cursor to column 30.
    for (std::size_t at = written.find("\x1b[30G"); at != std::string::npos;
         at = written.find("\x1b[30G", at + 1)) {
      ++count;
    }
    return count;
  }

  testing::ScopedTempDir dir_;
  std::string path_;
  int fd_ = -1;
};

TEST_F(ProgressDisplayTest, RedrawsOnlyWhenTheTextChanges) {
  platform::Screen screen(fd_, /*is_terminal=*/true);
  ProgressDisplay display(screen);
  const std::int64_t total = 100'000'000;
  for (std::int64_t done = 0; done <= total; done += 5000) display.Show(done, total);
  // The first drawing, 100 changes of the percentage (at 0.5 %, 1.5 %, ...)
  // and 40 of the bar (at 1.25 %, 3.75 %, ...), which never coincide.
  EXPECT_EQ(Redraws(), 141u);
  display.Show(total, total);
  EXPECT_EQ(Redraws(), 141u);
  EXPECT_EQ(screen.EndLine(), 0);
}

TEST_F(ProgressDisplayTest, OffATerminalTheLineShowsTheFinalState) {
  platform::Screen screen(fd_, /*is_terminal=*/false);
  ASSERT_EQ(screen.Write("Bearbeite: QX123456.001 ..."), 0);
  ProgressDisplay display(screen);
  for (std::int64_t done = 0; done <= 80; ++done) display.Show(done, 80);
  ASSERT_EQ(screen.EndLine(), 0);
  // The 27 characters written first and two spaces put the text at column 30, as on a terminal.
  // The 80 earlier states must leave no trace.
  EXPECT_EQ(testing::ReadFile(path_), "Bearbeite: QX123456.001 ...  100% " + Repeat(kFull, 40) + "\n");
}

}  // namespace
}  // namespace kob::update
