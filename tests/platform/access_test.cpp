/*
 * Checks the two questions asked of a path before it is used: whether an open in a given mode
 * would succeed, and who owns the entry with which permissions. The tests build real entries in a
 * temporary directory and compare the answers with the program's own error numbers. A path that
 * cannot be examined gives an error number from the first question and an empty optional from the
 * second.
 */
#include "platform/access.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/error_number.h"
#include "test_util.h"

namespace kob::platform {
namespace {

using testing::MakeDirectory, testing::ScopedTempDir, testing::WriteFile;

// Refusals by permission need a user without root's override; the
// end-to-end test of --check runs kob so (check_e2e_test.cpp).
TEST(MayOpenTest, IsWhatAnOpenOfTheEntryWouldGive) {
  ScopedTempDir dir;
  WriteFile(dir.Path("file"), "x");
  MakeDirectory(dir.Path("dir"));
  ASSERT_EQ(mkfifo(dir.Path("fifo").c_str(), 0600), 0);
  // The target is relative to the link's own directory, so it resolves inside the temporary one
  // wherever the test runs.
  ASSERT_EQ(symlink("file", dir.Path("link").c_str()), 0);
  struct Case {
    const char* name;
    OpenMode mode;
    int result;
  };
  const Case cases[] = {
      {"file", OpenMode::kRead, kOk},
      {"file", OpenMode::kWrite, kOk},
      {"link", OpenMode::kReadWrite, kOk},
      {"missing", OpenMode::kRead, kFileNotFound},
      {"missing/file", OpenMode::kRead, kFileNotFound},
      {"file/below", OpenMode::kRead, kPathNotFound},
      {"dir", OpenMode::kRead, kAccessDenied},  // no regular file, as File::OpenExisting says
      {"fifo", OpenMode::kWrite, kAccessDenied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MayOpen(dir.Path(c.name), c.mode), c.result);
  }
}

TEST(OwnershipOfTest, NamesTheOwnerAndThePermissions) {
  ScopedTempDir dir;
  WriteFile(dir.Path("file"), "x");
  // Set explicitly, since the mode of a freshly written file depends on the umask.
  ASSERT_EQ(chmod(dir.Path("file").c_str(), 0640), 0);
  const std::optional<Ownership> file = OwnershipOf(dir.Path("file"));
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->user, getpwuid(getuid())->pw_name);
  EXPECT_FALSE(file->group.empty());
  EXPECT_EQ(file->permissions, 0640u);
  EXPECT_TRUE(file->regular);
  const std::optional<Ownership> directory = OwnershipOf(dir.path());
  ASSERT_TRUE(directory.has_value());
  EXPECT_FALSE(directory->regular);
  EXPECT_FALSE(OwnershipOf(dir.Path("missing")).has_value());
}

}  // namespace
}  // namespace kob::platform
