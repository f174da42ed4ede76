/*
 * Runs the replacement of a file through its whole life on a real file system: Create opens a
 * temporary file, the new bytes go there, and Commit moves it over the final name, while Abandon
 * or the destructor drops it. Until the commit the old content must stay readable under the final
 * name. Flush with Keep splits the process, leaving a finished temporary file that CommitFlushed
 * can put in place later. Other tests occupy the temporary name beforehand and check that what
 * lies there is not written through.
 */
#include "frame/replacement_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "frame/errors.h"
#include "platform/error_number.h"
#include "test_util.h"

namespace kob::frame {
namespace {

using testing::Exists, testing::ReadFile, testing::ScopedTempDir, testing::WriteFile;

// Gives each test its own directory with an old list in place and the temporary name still free.
// dir_ has to be declared first, because the two paths are initialised from it.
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
    // The inner block runs the destructor before the checks, so they also show that destruction
    // after a commit undoes nothing.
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
  // The old file gets a time far in the past, so a commit that carried the old time over to the
  // new file would be noticed.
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
  // The leftover is longer than the new text, so any of its bytes surviving behind "new" would
  // show in the final file.
  WriteFile(temp_, "leftover of a stopped run");
  ReplacementFile replacement;
  ASSERT_EQ(replacement.Create(final_, temp_), platform::kOk);
  ASSERT_EQ(replacement.file().Write("new", 3), platform::kOk);
  replacement.Commit(std::nullopt);
  EXPECT_EQ(ReadFile(final_), "new");
}

TEST_F(ReplacementFileTest, AFailedCreateReportsAndLeavesNothing) {
  ReplacementFile replacement;
  // The directory of both names does not exist. Create hands the error back as a number, whereas a
  // failing Commit throws.
  EXPECT_EQ(replacement.Create(dir_.Path("missing/FILES.BBS"), dir_.Path("missing/FILES.$$A")),
            platform::kFileNotFound);
  // Abandon must be harmless on an object whose Create failed.
  replacement.Abandon();
  EXPECT_EQ(ReadFile(final_), "old list\r\n");
}

TEST_F(ReplacementFileTest, AFailingCommitIsARuntimeErrorAndKeepsTheOldFile) {
  // A directory takes the final name, and the file inside it shows later that the failed commit
  // did not clear it away.
  kob::testing::MakeDirectory(dir_.Path("LIST.BBS"));
  kob::testing::WriteFile(dir_.Path("LIST.BBS/inside"), "");
  {
    ReplacementFile replacement;
    ASSERT_EQ(replacement.Create(dir_.Path("LIST.BBS"), temp_), platform::kOk);
    ASSERT_EQ(replacement.file().Write("x", 1), platform::kOk);
    // A file cannot be renamed over a directory.
    EXPECT_THROW(replacement.Commit(std::nullopt), RuntimeError);
  }
  // Checked after the block, since the temporary file only has to be gone once the object is
  // destroyed.
  EXPECT_FALSE(Exists(temp_));
  EXPECT_TRUE(Exists(dir_.Path("LIST.BBS/inside")));
}

// Planted at the temporary name, a symlink would have the new version
// written wherever it leads. Safeguard: CreateNew (O_EXCL, O_NOFOLLOW) and
// the variants of a reserved name.
TEST_F(ReplacementFileTest, WhatHoldsTheTemporaryNameIsNeverWrittenAnotherNameIsTaken) {
  WriteFile(dir_.Path("victim"), "victim");
  const struct {
    const char* what;
    // The lambdas capture nothing and so convert to this plain function pointer; the victim's path
    // is passed in for that reason.
    void (*plant)(const std::string& at, const std::string& victim);
  } cases[] = {
      {"a symlink to a file",
       [](const std::string& at, const std::string& victim) {
         ASSERT_EQ(symlink(victim.c_str(), at.c_str()), 0);
       }},
      {"a symlink that leads nowhere",
       [](const std::string& at, const std::string& victim) {
         // Opening this link for creation and following it would bring victim.none into being,
         // which is why its absence is checked after the commit.
         ASSERT_EQ(symlink((victim + ".none").c_str(), at.c_str()), 0);
       }},
      {"a directory", [](const std::string& at, const std::string&) { kob::testing::MakeDirectory(at); }},
      {"a FIFO", [](const std::string& at, const std::string&) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The commit moves only the variant name away, so the object planted in the previous round
    // still holds temp_. remove_all clears a directory as well, and removes a symlink itself
    // rather than its target.
    std::filesystem::remove_all(temp_);
    c.plant(temp_, dir_.Path("victim"));
    ReplacementFile replacement;
    ASSERT_EQ(replacement.Create(final_, temp_), platform::kOk);
    // The first variant appends a 1 to the reserved name, here FILES.$$A1.
    EXPECT_EQ(replacement.temp_path(), temp_ + "1");
    ASSERT_EQ(replacement.file().Write("new", 3), platform::kOk);
    replacement.Commit(std::nullopt);
    EXPECT_EQ(ReadFile(final_), "new");
    EXPECT_EQ(ReadFile(dir_.Path("victim")), "victim");
    EXPECT_FALSE(Exists(dir_.Path("victim.none")));
    EXPECT_FALSE(Exists(temp_ + "1"));
  }
}

// A leftover is erased, not opened: a hard link to another file keeps that
// file's bytes.
TEST_F(ReplacementFileTest, ALeftoverIsErasedNotWrittenThrough) {
  WriteFile(dir_.Path("victim"), "victim");
  // Both names now stand for the same bytes on disk, so truncating and writing the file at temp_
  // would change the victim too.
  ASSERT_EQ(link(dir_.Path("victim").c_str(), temp_.c_str()), 0);
  ReplacementFile replacement;
  ASSERT_EQ(replacement.Create(final_, temp_), platform::kOk);
  // Unlike the symlink, directory and FIFO above, a regular file is cleared away, so the plain
  // name is used and no variant is needed.
  EXPECT_EQ(replacement.temp_path(), temp_);
  ASSERT_EQ(replacement.file().Write("new", 3), platform::kOk);
  replacement.Commit(std::nullopt);
  EXPECT_EQ(ReadFile(dir_.Path("victim")), "victim");
  EXPECT_EQ(ReadFile(final_), "new");
}

TEST_F(ReplacementFileTest, WhenEveryNameIsTakenCreateFailsAndErasesNothing) {
  // Occupies the plain name and the suffixes 1 up to and including kTemporaryNameVariants, which
  // leaves no candidate free. Directories serve because they are passed over instead of being
  // erased like a leftover file.
  for (int variant = 0; variant <= kTemporaryNameVariants; ++variant)
    kob::testing::MakeDirectory(variant == 0 ? temp_ : temp_ + std::to_string(variant));
  ReplacementFile replacement;
  EXPECT_EQ(replacement.Create(final_, temp_), platform::kFileExists);
  EXPECT_EQ(ReadFile(final_), "old list\r\n");
}

// An exact name (the receiver's FILES.KOB, which may be a list of its own)
// is used only when free: a file there is neither erased nor replaced.
TEST_F(ReplacementFileTest, AnExactNameIsUsedOnlyWhenFree) {
  WriteFile(temp_, "another list");
  ReplacementFile replacement;
  EXPECT_EQ(replacement.Create(final_, temp_, TemporaryName::kExact), platform::kFileExists);
  EXPECT_EQ(ReadFile(temp_), "another list");
  // With an exact name, no variant may be tried either.
  EXPECT_FALSE(Exists(temp_ + "1"));
  kob::testing::EraseIfExists(temp_);
  // The same object can be used again after its Create has failed.
  ASSERT_EQ(replacement.Create(final_, temp_, TemporaryName::kExact), platform::kOk);
  EXPECT_EQ(replacement.temp_path(), temp_);
}

// The new kept copy of MAKE is flushed and kept for the journal, and put in
// place later, possibly by another run.
TEST_F(ReplacementFileTest, AFlushedAndKeptVersionIsCommittedLater) {
  const platform::PackedTime time = platform::PackDateTime({1999, 9, 9, 9, 9, 8});
  {
    ReplacementFile replacement;
    ASSERT_EQ(replacement.Create(final_, temp_), platform::kOk);
    ASSERT_EQ(replacement.file().Write("new", 3), platform::kOk);
    replacement.Flush(time);
    // Without Keep the destructor at the end of this block would erase the temporary file, and
    // nothing would be left to commit.
    replacement.Keep();
  }
  EXPECT_EQ(ReadFile(temp_), "new");
  EXPECT_EQ(ReadFile(final_), "old list\r\n");
  // Works from the two names alone, so it needs no ReplacementFile object from the run that wrote
  // the file.
  CommitFlushed(temp_, final_);
  EXPECT_EQ(ReadFile(final_), "new");
  // The time was given to Flush, so it must already be on the temporary file and survive the move
  // to the final name.
  EXPECT_EQ(kob::testing::FileTime(final_), time);
  EXPECT_FALSE(Exists(temp_));
  // The first call used up the temporary file, so a repeated one finds nothing to move and throws.
  EXPECT_THROW(CommitFlushed(temp_, final_), RuntimeError);
}

}  // namespace
}  // namespace kob::frame
