/*
 * Tests the handling of private working directories and the tree and copy functions that go with
 * them, on a real file system. The scenes are hostile on purpose: symlinks that lead out, FIFOs,
 * entries without permissions and trees deeper than a path can name. Most tests follow one
 * pattern: build such a scene, run one function, then check both its result and that files outside
 * its reach are unchanged. A PrivateDirectory owns its directory on disk, which exists from Create
 * until the object is destroyed.
 */
#include "platform/private_directory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/error_number.h"
#include "platform/file.h"
#include "test_util.h"

namespace kob::platform {
namespace {

using testing::Exists, testing::ListDirectory, testing::ReadFile, testing::ScopedTempDir, testing::WriteFile;

// The tests work in "in", while "outside/keep" serves as a witness: if it no longer holds "keep",
// something followed a link out of the directory it was given.
class PrivateDirectoryTest : public ::testing::Test {
 protected:
  PrivateDirectoryTest() {
    for (const char* sub : {"outside", "in"}) testing::MakeDirectory(dir_.Path(sub));
    WriteFile(dir_.Path("outside/keep"), "keep");
  }

  // The name of the one entry of in/.
  std::string OnlyEntry() const {
    const std::vector<std::string> names = ListDirectory(dir_.Path("in"));
    // With no entry or several the result is empty, so a test that checks the length of the name
    // fails instead of looking at an arbitrary entry.
    return names.size() == 1 ? names[0] : "";
  }

  ScopedTempDir dir_;
};

TEST_F(PrivateDirectoryTest, IsMadeFreshAndPrivateAndGoesWithEverythingInIt) {
  {
    // The inner block sets the lifetime: its end destroys the object, and the removal checked
    // below happens there.
    PrivateDirectory dir;
    ASSERT_EQ(PrivateDirectory::Create(dir_.Path("in"), "~KOB-UNPACK-", &dir), kOk);
    ASSERT_EQ(dir.path().substr(0, dir_.Path("in/~KOB-UNPACK-").size()), dir_.Path("in/~KOB-UNPACK-"));
    // The name is the prefix of 12 characters and a suffix of 6 that makes it unique, 18 in all.
    EXPECT_EQ(OnlyEntry().size(), std::string("~KOB-UNPACK-").size() + 6);
    struct stat st {};
    ASSERT_EQ(stat(dir.path().c_str(), &st), 0);
    // The mask also covers the setuid, setgid and sticky bits, so the mode must be exactly 0700:
    // full access for the owner and none for others.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    // What an archiver may leave: links out of it, shut directories, files
    // that deny their owner everything.
    testing::MakeDirectory(dir.path() + "/sub");
    WriteFile(dir.path() + "/sub/file", "x");
    ASSERT_EQ(symlink(dir_.Path("outside").c_str(), (dir.path() + "/sub/out").c_str()), 0);
    ASSERT_EQ(symlink(dir_.Path("outside/keep").c_str(), (dir.path() + "/keep").c_str()), 0);
    ASSERT_EQ(chmod((dir.path() + "/sub/file").c_str(), 0), 0);
    // The directory is shut last, because without rights on it an ordinary user can no longer
    // reach the file inside. For the same reason the removal must restore the owner's rights
    // before it can empty "sub".
    ASSERT_EQ(chmod((dir.path() + "/sub").c_str(), 0), 0);
  }
  EXPECT_EQ(ListDirectory(dir_.Path("in")), std::vector<std::string>{});
  EXPECT_EQ(ReadFile(dir_.Path("outside/keep")), "keep") << "no link followed";
}

// An archive can make a tree deeper than a path may be long (2200 levels
// of "d/" are longer than the 4096 bytes of PATH_MAX).
TEST_F(PrivateDirectoryTest, ATreeOfAnyDepthIsRemoved) {
  testing::MakeDirectory(dir_.Path("in/deep"));
  // The tree is built through directory descriptors, one level at a time, because a path to the
  // lower levels would be too long for the system calls.
  int fd = open(dir_.Path("in/deep").c_str(), O_RDONLY | O_DIRECTORY);
  for (int level = 0; level < 2200 && fd >= 0; ++level) {
    ASSERT_EQ(mkdirat(fd, "d", 0700), 0);
    // A file at every hundredth level, from 0 to 2100, gives the removal something to delete
    // besides directories.
    if (level % 100 == 0) close(openat(fd, "f", O_WRONLY | O_CREAT, 0600));
    // The next level is opened before the current one is closed, so only two descriptors are in
    // use at a time, however deep the tree gets.
    const int next = openat(fd, "d", O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = next;
  }
  close(fd);
  std::int64_t bytes = 0;
  EXPECT_EQ(TreeBytes(dir_.Path("in/deep"), &bytes), kOk);
  // Too great a depth is no error for TreeBytes: it returns kOk and puts the marker kTreeTooDeep
  // in place of a size. Callers must test for it before they calculate with the value. RemoveTree
  // has no such limit.
  EXPECT_EQ(bytes, kTreeTooDeep);
  EXPECT_EQ(RemoveTree(dir_.Path("in/deep")), kOk);
  EXPECT_FALSE(Exists(dir_.Path("in/deep")));
  EXPECT_EQ(RemoveTree(dir_.Path("in/deep")), kOk) << "nothing there";
}

// A directory that a run or its archiver still holds is not a leftover.
TEST_F(PrivateDirectoryTest, OnlyLeftoversThatNoRunHoldsAreRemoved) {
  // This object stays alive during the cleanup, which is what tells its directory from "gone12", a
  // directory with a fitting name but no owner.
  PrivateDirectory held;
  ASSERT_EQ(PrivateDirectory::Create(dir_.Path("in"), "~KOB-UNPACK-", &held), kOk);
  testing::MakeDirectory(dir_.Path("in/~KOB-UNPACK-gone12"));
  WriteFile(dir_.Path("in/~KOB-UNPACK-gone12/QX123456.042"), "half");
  WriteFile(dir_.Path("in/~KOB-UNPACK-file"), "a file of that name");
  ASSERT_EQ(symlink(dir_.Path("outside").c_str(), dir_.Path("in/~KOB-UNPACK-link").c_str()), 0);
  // The prefix is compared with regard to case, so this name does not match and must survive, as
  // must the file and the link that do match but are no directories.
  testing::MakeDirectory(dir_.Path("in/~kob-unpack-lower"));
  RemoveLeftoverPrivateDirectories(dir_.Path("in"), "~KOB-UNPACK-");
  std::vector<std::string> expected = {held.path().substr(dir_.Path("in/").size()), "~KOB-UNPACK-file",
                                       "~KOB-UNPACK-link", "~kob-unpack-lower"};
  // The suffix of the held directory is not known beforehand, so its place among the names is
  // found by sorting.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ListDirectory(dir_.Path("in")), expected);
  EXPECT_EQ(ReadFile(dir_.Path("outside/keep")), "keep");
}

TEST_F(PrivateDirectoryTest, CopyTakesOnlyRegularFilesAndNeverWaits) {
  WriteFile(dir_.Path("in/archive"), "archive bytes");
  ASSERT_EQ(symlink(dir_.Path("outside/keep").c_str(), dir_.Path("in/link").c_str()), 0);
  ASSERT_EQ(mkfifo(dir_.Path("in/fifo").c_str(), 0600), 0);
  testing::MakeDirectory(dir_.Path("in/dir"));
  EntryVersion version;
  ASSERT_EQ(CopyRegularFile(dir_.Path("in/archive"), dir_.Path("copy"), &version), kOk);
  EXPECT_EQ(ReadFile(dir_.Path("copy")), "archive bytes");
  // The version handed back belongs to the source, not to the copy, so a caller can tell later
  // whether the original has changed since.
  EXPECT_EQ(version, *VersionOf(dir_.Path("in/archive")));
  for (const char* source : {"in/link", "in/fifo", "in/dir"}) {
    SCOPED_TRACE(source);
    EXPECT_EQ(CopyRegularFile(dir_.Path(source), dir_.Path("other"), &version), kAccessDenied);
    // A refused source must not leave an empty target behind. It would also make the next round
    // fail with kFileExists.
    EXPECT_FALSE(Exists(dir_.Path("other")));
  }
  EXPECT_EQ(CopyRegularFile(dir_.Path("in/missing"), dir_.Path("other"), &version), kFileNotFound);
  // A target that is there, even a link, is never written through.
  ASSERT_EQ(symlink(dir_.Path("outside/keep").c_str(), dir_.Path("target").c_str()), 0);
  EXPECT_EQ(CopyRegularFile(dir_.Path("in/archive"), dir_.Path("target"), &version), kFileExists);
  EXPECT_EQ(CopyRegularFile(dir_.Path("in/archive"), dir_.Path("copy"), &version), kFileExists);
  EXPECT_EQ(ReadFile(dir_.Path("outside/keep")), "keep");
}

TEST_F(PrivateDirectoryTest, RenameNeverReplacesAnEntry) {
  WriteFile(dir_.Path("from"), "new");
  WriteFile(dir_.Path("in/file"), "old");
  testing::MakeDirectory(dir_.Path("in/dir"));
  ASSERT_EQ(symlink("nowhere", dir_.Path("in/dangling").c_str()), 0);
  for (const char* to : {"in/file", "in/dir", "in/dangling"}) {
    SCOPED_TRACE(to);
    // The source stays in place after each refusal, which lets the same file serve for all three
    // targets and for the successful rename at the end.
    EXPECT_EQ(RenameNoReplace(dir_.Path("from"), dir_.Path(to)), kFileExists);
  }
  EXPECT_EQ(ReadFile(dir_.Path("in/file")), "old");
  EXPECT_EQ(EntryKindOf(dir_.Path("in/dangling")), EntryKind::kSymlink);
  EXPECT_EQ(RenameNoReplace(dir_.Path("from"), dir_.Path("in/new")), kOk);
  EXPECT_EQ(ReadFile(dir_.Path("in/new")), "new");
  EXPECT_FALSE(Exists(dir_.Path("from")));
}

TEST_F(PrivateDirectoryTest, SameContentComparesRegularFilesByteForByte) {
  WriteFile(dir_.Path("a"), std::string(200000, 'x') + "end");
  WriteFile(dir_.Path("same"), std::string(200000, 'x') + "end");
  // Same length as "a" and different only in the last three of 200003 bytes, so a comparison of
  // sizes or of the beginning would call them equal. "shorter" is the opposite case, a pure
  // prefix.
  WriteFile(dir_.Path("other"), std::string(200000, 'x') + "END");
  WriteFile(dir_.Path("shorter"), std::string(200000, 'x'));
  ASSERT_EQ(symlink(dir_.Path("a").c_str(), dir_.Path("link").c_str()), 0);
  bool same = false;
  EXPECT_EQ(SameContent(dir_.Path("a"), dir_.Path("same"), &same), kOk);
  EXPECT_TRUE(same);
  for (const char* b : {"other", "shorter"}) {
    EXPECT_EQ(SameContent(dir_.Path("a"), dir_.Path(b), &same), kOk);
    EXPECT_FALSE(same) << b;
  }
  // The link leads to "a" itself, yet it is refused: only regular files are compared, and links
  // are not resolved.
  EXPECT_EQ(SameContent(dir_.Path("a"), dir_.Path("link"), &same), kAccessDenied);
  EXPECT_FALSE(same);
}

TEST_F(PrivateDirectoryTest, TreeBytesCountsWhatIsThereWithoutFollowingLinks) {
  const std::string root = dir_.Path("tree");
  testing::MakeDirectory(root);
  testing::MakeDirectory(root + "/sub");
  WriteFile(root + "/a", std::string(10000, 'a'));
  WriteFile(root + "/sub/b", "");  // counts 512 bytes
  WriteFile(dir_.Path("big"), std::string(1 << 20, 'b'));
  ASSERT_EQ(symlink(dir_.Path("big").c_str(), (root + "/link").c_str()), 0);
  ASSERT_EQ(symlink(dir_.path().c_str(), (root + "/up").c_str()), 0);
  const int sparse = open((root + "/sparse").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_EQ(ftruncate(sparse, 1 << 30), 0);  // a gigabyte that takes no space
  close(sparse);
  std::int64_t bytes = 0;
  ASSERT_EQ(TreeBytes(root, &bytes), kOk);
  // Sizes count by length, not by occupied blocks, so the sparse file adds its full gigabyte. With
  // 10000 bytes for "a" and 512 for the empty file, the total is at least 1073752336.
  EXPECT_GE(bytes, (1 << 30) + 10000 + 512);
  // The margin of 18432 bytes leaves room for directories, links and rounding. It is far below the
  // 1048576 bytes of "big", so following the link would break the limit.
  EXPECT_LT(bytes, (1 << 30) + 10000 + 512 + 4 * 4096 + 4 * 512);
  EXPECT_EQ(TreeBytes(dir_.Path("missing"), &bytes), kFileNotFound);
}

TEST_F(PrivateDirectoryTest, EntriesAreListedAsTheyAre) {
  WriteFile(dir_.Path("in/file"), "x");
  ASSERT_EQ(link(dir_.Path("in/file").c_str(), dir_.Path("in/hard").c_str()), 0);
  WriteFile(dir_.Path("in/single"), "y");
  ASSERT_EQ(symlink("file", dir_.Path("in/link").c_str()), 0);
  testing::MakeDirectory(dir_.Path("in/dir"));
  ASSERT_EQ(mkfifo(dir_.Path("in/fifo").c_str(), 0600), 0);
  std::vector<DirectoryEntry> entries;
  ASSERT_EQ(ListEntries(dir_.Path("in"), &entries), kOk);
  // A map by name makes the comparison independent of the order in which the directory returns its
  // entries.
  std::map<std::string, std::pair<EntryKind, std::uint64_t>> seen;
  for (const DirectoryEntry& e : entries) seen[e.name] = {e.kind, e.links};
  using Seen = std::map<std::string, std::pair<EntryKind, std::uint64_t>>;
  // "file" and "hard" are two names of one file, so both report 2 links. A new directory has 2 as
  // well, its name and its own "." entry. The symlink is described as itself, not as the file it
  // leads to.
  EXPECT_EQ(seen, (Seen{{"file", {EntryKind::kFile, 2}},
                        {"hard", {EntryKind::kFile, 2}},
                        {"single", {EntryKind::kFile, 1}},
                        {"link", {EntryKind::kSymlink, 1}},
                        {"dir", {EntryKind::kDirectory, 2}},
                        {"fifo", {EntryKind::kOther, 1}}}));
}

}  // namespace
}  // namespace kob::platform
