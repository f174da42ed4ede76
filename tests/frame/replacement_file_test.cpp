#include "frame/replacement_file.h"

#include <gtest/gtest.h>

#include "frame/errors.h"
#include "platform/error_number.h"
#include "test_util.h"

namespace kob::frame {
namespace {

using kob::testing::Exists;
using kob::testing::ReadFile;
using kob::testing::ScopedTempDir;
using kob::testing::WriteFile;

class ReplacementFileTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteFile(final_, "old list\r\n"); }

  ScopedTempDir dir_;
  const std::string final_ = dir_.Path("FILES.BBS");
  const std::string temp_ = dir_.Path("FILES.$$A");
};

TEST_F(ReplacementFileTest, CommitReplacesTheFileWithItsNewTime) {
  const platform::PackedTime time = platform::PackDateTime({1998, 3, 5, 14, 2, 8});
  {
    ReplacementFile replacement;
    ASSERT_EQ(replacement.Create(final_, temp_), platform::kOk);
    ASSERT_EQ(replacement.file().Write("new list\r\n", 10), platform::kOk);
    EXPECT_EQ(ReadFile(final_), "old list\r\n");  // untouched until the commit
    replacement.Commit(time);
  }
  EXPECT_EQ(ReadFile(final_), "new list\r\n");
  EXPECT_EQ(kob::testing::FileTime(final_), time);
  EXPECT_FALSE(Exists(temp_));
}

TEST_F(ReplacementFileTest, CommitWithoutATimeKeepsTheWriteTime) {
  kob::testing::SetFileTime(final_, {2001, 2, 1, 7, 4, 8});
  ReplacementFile replacement;
  ASSERT_EQ(replacement.Create(final_, temp_), platform::kOk);
  ASSERT_EQ(replacement.file().Write("x", 1), platform::kOk);
  replacement.Commit(std::nullopt);
  EXPECT_EQ(ReadFile(final_), "x");
  EXPECT_NE(kob::testing::FileTime(final_), platform::PackDateTime({2001, 2, 1, 7, 4, 8}));
}

TEST_F(ReplacementFileTest, CommitCreatesAFileThatWasMissing) {
  const std::string path = dir_.Path("NEW.BBS");
  ReplacementFile replacement;
  ASSERT_EQ(replacement.Create(path, temp_), platform::kOk);
  ASSERT_EQ(replacement.file().Write("x", 1), platform::kOk);
  replacement.Commit(std::nullopt);
  EXPECT_EQ(ReadFile(path), "x");
}

TEST_F(ReplacementFileTest, AbandonLeavesTheOldFileAndErasesTheTemporary) {
  ReplacementFile replacement;
  ASSERT_EQ(replacement.Create(final_, temp_), platform::kOk);
  ASSERT_EQ(replacement.file().Write("half", 4), platform::kOk);
  replacement.Abandon();
  EXPECT_EQ(ReadFile(final_), "old list\r\n");
  EXPECT_FALSE(Exists(temp_));
  replacement.Abandon();  // a second time does nothing
  EXPECT_EQ(ReadFile(final_), "old list\r\n");
}

TEST_F(ReplacementFileTest, GoingOutOfScopeWithoutCommitAbandons) {
  {
    ReplacementFile replacement;
    ASSERT_EQ(replacement.Create(final_, temp_), platform::kOk);
    ASSERT_EQ(replacement.file().Write("half", 4), platform::kOk);
  }
  EXPECT_EQ(ReadFile(final_), "old list\r\n");
  EXPECT_FALSE(Exists(temp_));
}

TEST_F(ReplacementFileTest, CreateReplacesALeftoverTemporary) {
  WriteFile(temp_, "leftover of a stopped run");
  ReplacementFile replacement;
  ASSERT_EQ(replacement.Create(final_, temp_), platform::kOk);
  ASSERT_EQ(replacement.file().Write("new", 3), platform::kOk);
  replacement.Commit(std::nullopt);
  EXPECT_EQ(ReadFile(final_), "new");
}

TEST_F(ReplacementFileTest, AFailedCreateReportsAndLeavesNothing) {
  ReplacementFile replacement;
  EXPECT_EQ(replacement.Create(dir_.Path("missing/FILES.BBS"), dir_.Path("missing/FILES.$$A")),
            platform::kFileNotFound);
  replacement.Abandon();
  EXPECT_EQ(ReadFile(final_), "old list\r\n");
}

TEST_F(ReplacementFileTest, AFailingCommitIsARuntimeErrorAndKeepsTheOldFile) {
  kob::testing::MakeDirectory(dir_.Path("LIST.BBS"));
  kob::testing::WriteFile(dir_.Path("LIST.BBS/inside"), "");
  {
    ReplacementFile replacement;
    ASSERT_EQ(replacement.Create(dir_.Path("LIST.BBS"), temp_), platform::kOk);
    ASSERT_EQ(replacement.file().Write("x", 1), platform::kOk);
    // A file cannot be renamed over a directory.
    EXPECT_THROW(replacement.Commit(std::nullopt), RuntimeError);
  }
  EXPECT_FALSE(Exists(temp_));
  EXPECT_TRUE(Exists(dir_.Path("LIST.BBS/inside")));
}

}  // namespace
}  // namespace kob::frame
