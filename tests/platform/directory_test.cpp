/*
 * Checks the search of directories by file mask, the lookup of a name in any letter case, and the
 * change of the current directory. Mask matching is tested alone on a table of names, then through
 * searches of real files in a temporary directory. An empty directory argument stands for the
 * current directory, so one test has to move the whole process and bring it back before it
 * compares results.
 */
#include "platform/directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "platform/error_number.h"
#include "test_util.h"

namespace kob::platform {
namespace {

using testing::MakeDirectory, testing::ScopedTempDir, testing::WriteFile;

// Matching "ABCABD" against "*ABD" shows the backtracking: with "*" empty, "AB" fits but "C" meets
// "D", so "*" must grow to "ABC" before the rest fits. A trailing ".*" may match nothing at all,
// which is why "QX*.*" finds "QX".
TEST(MatchesMaskTest, MatchesLikeTheOriginalFileSystem) {
  struct Case {
    const char* name;
    const char* mask;
    bool matches;
  };
  const Case cases[] = {
      {"QX123456.042", "QX*.*", true},
      {"qx123456.042", "QX*.*", true},  // any letter case
      {"QX123456.042", "qx*.*", true},
      {"QX123456", "QX*.*", true},  // a trailing ".*" also finds a dotless name
      {"QX", "QX*.*", true},
      {"QX123456.042", "QX*", true},
      {"AQX123456.042", "QX*.*", false},
      {"Q", "QX*.*", false},
      {"QX123456.Z42", "QX*.Z*", true},
      {"QX123456.z42", "QX*.Z*", true},
      {"QX123456.J42", "QX*.Z*", false},
      {"QX123456", "QX*.Z*", false},  // only ".*" stands for a missing extension
      {"QX123456.$$$", "*.$$$", true},
      {"QX123456.LOG", "*.$$$", false},
      {".$$$", "*.$$$", true},
      {"QX123456.$$", "*.$$$", false},
      {"A", "?", true},
      {"", "?", false},
      {"AB", "?", false},
      {"ABC", "A?C", true},
      {"AC", "A?C", false},
      {"A.B.C", "*.C", true},    // "*" also runs across dots
      {"ABCABD", "*ABD", true},  // needs backtracking
      {"ABCABE", "*ABD", false},
      {"FILES.BBS", "FILES.BBS", true},
      {"FILES.BBSX", "FILES.BBS", false},
      {"", "*", true},
      {"x", "", false},
      {"Ärger.txt", "ä*", false},  // only ASCII letters fold
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << '"' << c.name << "\" against \"" << c.mask << '"');
    EXPECT_EQ(MatchesMask(c.name, c.mask), c.matches);
  }
}

class DirectoryTest : public ::testing::Test {
 protected:
  ScopedTempDir dir_;
};

TEST_F(DirectoryTest, SearchFindsFilesAndDirectoriesButNotDotEntries) {
  WriteFile(dir_.Path("QX123456.042"), "");
  WriteFile(dir_.Path("qx654321.z01"), "");
  WriteFile(dir_.Path("FILES.BBS"), "");
  MakeDirectory(dir_.Path("QXDIR"));
  std::vector<std::string> found = SearchDirectory(dir_.path(), "QX*.*");
  // The order in which a directory yields its entries is not defined, so the names are sorted
  // before the comparison.
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"QX123456.042", "QXDIR", "qx654321.z01"}));

  found = SearchDirectory(dir_.path(), "*.*");
  EXPECT_EQ(found.size(), 4u);
  EXPECT_EQ(std::count(found.begin(), found.end(), "."), 0);
  EXPECT_EQ(std::count(found.begin(), found.end(), ".."), 0);
  // "." is one character long and would match this mask, so an empty result also shows that it is
  // left out.
  EXPECT_EQ(SearchDirectory(dir_.path(), "?").size(), 0u);
}

// The caller gets an empty list, the same as for a directory where nothing matches, and no error
// number.
TEST_F(DirectoryTest, AMissingDirectoryHasNoEntries) {
  EXPECT_TRUE(SearchDirectory(dir_.Path("missing"), "*").empty());
}

TEST_F(DirectoryTest, AnEmptyDirectoryIsTheCurrentOne) {
  WriteFile(dir_.Path("HERE.$$$"), "");
  std::string saved;
  ASSERT_EQ(CurrentDirectory(&saved), kOk);
  ASSERT_EQ(ChangeDirectory(dir_.path()), kOk);
  const std::vector<std::string> found = SearchDirectory("", "*.$$$");
  const std::optional<std::string> name = FindNameAnyCase("", "here.$$$");
  // Restored before the results are compared, because the current directory belongs to the whole
  // process and later tests share it.
  ASSERT_EQ(ChangeDirectory(saved), kOk);
  EXPECT_EQ(found, std::vector<std::string>{"HERE.$$$"});
  EXPECT_EQ(name, "HERE.$$$");
}

// With one file present, either spelling leads to it, and the result is the name as stored on
// disk. Once both spellings exist, each request must get its own file. This needs a file system
// that distinguishes letter case.
TEST_F(DirectoryTest, FindNameAnyCasePrefersTheExactName) {
  WriteFile(dir_.Path("QX123456.Z42"), "");
  EXPECT_EQ(FindNameAnyCase(dir_.path(), "qx123456.z42"), "QX123456.Z42");
  EXPECT_EQ(FindNameAnyCase(dir_.path(), "QX123456.Z42"), "QX123456.Z42");
  EXPECT_EQ(FindNameAnyCase(dir_.path(), "QX123456.Z43"), std::nullopt);
  EXPECT_EQ(FindNameAnyCase(dir_.Path("missing"), "QX123456.Z42"), std::nullopt);

  WriteFile(dir_.Path("qx123456.z42"), "");
  EXPECT_EQ(FindNameAnyCase(dir_.path(), "qx123456.z42"), "qx123456.z42");
  EXPECT_EQ(FindNameAnyCase(dir_.path(), "QX123456.Z42"), "QX123456.Z42");
}

TEST_F(DirectoryTest, ChangeDirectoryAndBack) {
  std::string saved;
  ASSERT_EQ(CurrentDirectory(&saved), kOk);
  ASSERT_EQ(ChangeDirectory(dir_.path()), kOk);
  std::string now;
  // Read before the failing change below, so the final comparison concerns the successful change
  // alone.
  ASSERT_EQ(CurrentDirectory(&now), kOk);
  EXPECT_EQ(ChangeDirectory(dir_.Path("missing")), kFileNotFound);
  ASSERT_EQ(ChangeDirectory(saved), kOk);
  // The temp directory may sit behind a symlink; compare the real paths.
  EXPECT_EQ(std::filesystem::canonical(now), std::filesystem::canonical(dir_.path()));
}

}  // namespace
}  // namespace kob::platform
