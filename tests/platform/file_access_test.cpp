/*
 * Checks that files are created with exact permissions, that the permissions of an open file can
 * be read, and that neither creating nor renaming replaces an existing entry. The tests work on
 * real files in a temporary directory, and compare what the functions report with the state on
 * disk. Symbolic links that lead nowhere are included, because an ordinary existence check follows
 * the link and would take the name for free.
 */
#include "platform/file_access.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/error_number.h"
#include "test_util.h"

namespace kob::platform {
namespace {

using testing::Exists, testing::ReadFile, testing::ScopedTempDir, testing::WriteFile;

// Sets the process's umask for the life of the object.
class ScopedUmask {
 public:
  // umask returns the previous mask while setting the new one, so a single call does both.
  explicit ScopedUmask(mode_t mask) : saved_(umask(mask)) {}
  ~ScopedUmask() { umask(saved_); }
  // A copy would restore the saved mask a second time, perhaps after another mask had been set.
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t saved_;
};

class FileAccessTest : public ::testing::Test {
 protected:
  ScopedTempDir dir_;
};

TEST_F(FileAccessTest, ANewFileHasExactlyThePermissionsAskedForWhateverTheUmask) {
  int n = 0;
  // 0277 takes even the owner's write bit: a mode of 0600 given to a plain open would end as 0400.
  // The permissions therefore cannot come from the creating call alone.
  for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}, mode_t{0277}}) {
    for (const Permissions permissions : {kOwnerReadWrite, kEveryoneReads}) {
      SCOPED_TRACE(::testing::Message() << "umask " << std::oct << mask << ", mode " << permissions);
      // A fresh name for each round, since creation refuses a name that exists.
      const std::string path = dir_.Path("key" + std::to_string(n++));
      ScopedUmask umask(mask);
      File file;
      ASSERT_EQ(CreateNewFile(path, permissions, &file), kOk);
      ASSERT_EQ(file.Write("secret", 6), kOk);
      Permissions seen = 0;
      ASSERT_EQ(PermissionsOf(file, &seen), kOk);
      EXPECT_EQ(seen, permissions);
      ASSERT_EQ(file.Close(), kOk);
      EXPECT_EQ(kob::testing::PermissionBits(path), permissions);
      EXPECT_EQ(ReadFile(path), "secret");
    }
  }
}

TEST_F(FileAccessTest, ANewFileIsNeverMadeOverAnExistingEntry) {
  WriteFile(dir_.Path("file"), "old");
  ASSERT_EQ(chmod(dir_.Path("file").c_str(), 0644), 0);
  ASSERT_EQ(symlink("file", dir_.Path("link").c_str()), 0);
  // Creating through this link without exclusive mode would make the file "nowhere"; the last
  // check of the test shows that it was not made.
  ASSERT_EQ(symlink("nowhere", dir_.Path("dangling").c_str()), 0);
  for (const char* name : {"file", "link", "dangling"}) {
    SCOPED_TRACE(name);
    File file;
    EXPECT_EQ(CreateNewFile(dir_.Path(name), kOwnerReadWrite, &file), kFileExists);
    EXPECT_FALSE(file.is_open());
  }
  EXPECT_EQ(ReadFile(dir_.Path("file")), "old");
  EXPECT_EQ(kob::testing::PermissionBits(dir_.Path("file")), Permissions{0644});
  EXPECT_FALSE(Exists(dir_.Path("nowhere")));
}

TEST_F(FileAccessTest, PermissionsOfAnOpenFileAreItsModeBits) {
  const std::string path = dir_.Path("key");
  WriteFile(path, "k");
  // Every mode keeps the owner's read bit, so the open below also works without root. 0610 shows
  // that a lone execute bit counts as access for the group, and 04600 that the set-user-ID bit is
  // reported but does not count as such access.
  for (const Permissions mode : {Permissions{0600}, Permissions{0400}, Permissions{0640}, Permissions{0604},
                                 Permissions{0610}, Permissions{0777}, Permissions{04600}}) {
    SCOPED_TRACE(::testing::Message() << std::oct << mode);
    ASSERT_EQ(chmod(path.c_str(), static_cast<mode_t>(mode)), 0);
    File file;
    ASSERT_EQ(File::OpenExisting(path, OpenMode::kRead, &file), kOk);
    Permissions seen = 0;
    ASSERT_EQ(PermissionsOf(file, &seen), kOk);
    EXPECT_EQ(seen, mode);
    EXPECT_EQ((seen & kGroupAndOthers) == 0, mode == 0600 || mode == 0400 || mode == 04600);
  }
  // Starts at 1 so that the 0 expected below proves the failing call cleared it.
  Permissions of_closed = 1;
  EXPECT_EQ(PermissionsOf(File(), &of_closed), kFileNotOpen);
  EXPECT_EQ(of_closed, Permissions{0});
}

// A plain rename would silently replace "taken" and the dangling link. Both refusals must leave
// the source in place, and the successful rename after them depends on that.
TEST_F(FileAccessTest, RenameToNewNameNeverReplacesWhatIsThere) {
  WriteFile(dir_.Path("new"), "new");
  WriteFile(dir_.Path("taken"), "taken");
  ASSERT_EQ(symlink("nowhere", dir_.Path("dangling").c_str()), 0);
  for (const char* name : {"taken", "dangling"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(RenameToNewName(dir_.Path("new"), dir_.Path(name)), kFileExists);
    EXPECT_EQ(ReadFile(dir_.Path("new")), "new");
  }
  EXPECT_EQ(ReadFile(dir_.Path("taken")), "taken");
  EXPECT_FALSE(Exists(dir_.Path("nowhere")));

  ASSERT_EQ(RenameToNewName(dir_.Path("new"), dir_.Path("free")), kOk);
  EXPECT_EQ(ReadFile(dir_.Path("free")), "new");
  EXPECT_FALSE(Exists(dir_.Path("new")));
  EXPECT_TRUE(IsNotFound(RenameToNewName(dir_.Path("new"), dir_.Path("other"))));
}

}  // namespace
}  // namespace kob::platform
