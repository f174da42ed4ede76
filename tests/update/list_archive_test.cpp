/*
 * Checks how the archive of a packed list is named and found. No two lists may share an archive,
 * or packing one would overwrite the other, and no list may bear an archive's name.
 * FindListArchive looks for the present name first and falls back on the one earlier versions
 * used.
 */
#include "update/list_archive.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "diff/diff_file.h"
#include "test_util.h"

namespace kob::update {
namespace {

constexpr frame::PackerIndex kZip = 4;

TEST(ListArchiveName, EveryListHasAnArchiveOfItsOwn) {
  struct Case {
    const char* list;
    frame::PackerIndex archiver;
    const char* archive;
  };
  // Only an exact .BBS after a stem without a dot is replaced by the archiver's ending; otherwise
  // the ending is appended. Replacing it in A.B.BBS as well would give A.B.RAR, which belongs to
  // the list A.B. The list FILES gets FILES.ZIP.ZIP, since FILES.ZIP is taken by FILES.BBS.
  const Case cases[] = {
      {"FILES.BBS", kZip, "FILES.ZIP"},  // as earlier versions named it
      {"files.BBS", 2, "files.ARJ"},        {"FILES.LST", kZip, "FILES.LST.ZIP"},
      {"FILES.bbs", kZip, "FILES.bbs.ZIP"}, {"FILES", kZip, "FILES.ZIP.ZIP"},
      {"A.B.BBS", 5, "A.B.BBS.RAR"},        {"FILES.", kZip, "FILES..ZIP"},
      {".BBS", kZip, ".BBS.ZIP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    EXPECT_EQ(ListArchiveName(c.list, c.archiver), c.archive);
    EXPECT_TRUE(IsListArchiveName(c.archive, c.archiver));
  }
  EXPECT_EQ(LegacyListArchiveName("FILES.LST", kZip), "FILES.ZIP");
  EXPECT_EQ(LegacyListArchiveName("FILES", kZip), "ZIP");
}

// Names that a diff header may give a list: no two share an archive, and no
// list is named like an archive that the header check lets through.
TEST(ListArchiveName, NoTwoListsShareAnArchiveAndNoListIsNamedLikeOne) {
  std::vector<std::string> names;
  for (const char* stem : {"F", "FILES", "A.B", "ZIP", "X_"}) {
    for (const char* ending : {"", ".", ".BBS", ".bbs", ".LST", ".ZIP", ".ZIP.ZIP", ".BBS.ZIP", ".B"}) {
      names.push_back(std::string(stem) + ending);
    }
  }
  std::set<std::string> archives;
  std::set<std::string> lists;
  for (const std::string& name : names) {
    if (!diff::IsPlainListName(name) || IsListArchiveName(name, kZip)) continue;
    lists.insert(name);
    // The insertion fails if an earlier list already claimed this archive.
    EXPECT_TRUE(archives.insert(ListArchiveName(name, kZip)).second) << name;
  }
  // A loop of its own, because a list may clash with an archive that is added after it.
  for (const std::string& archive : archives) EXPECT_EQ(lists.count(archive), 0u) << archive;
  EXPECT_TRUE(IsListArchiveName("zip", kZip));
  EXPECT_TRUE(IsListArchiveName("a.b.Zip", kZip));
  EXPECT_FALSE(IsListArchiveName("FILES.ZIPX", kZip));
  EXPECT_FALSE(IsListArchiveName("FILES.ARJ", kZip));
}

TEST(FindListArchive, PrefersItsOwnNameAndTakesOnlyRegularFiles) {
  testing::ScopedTempDir dir;
  frame::Settings settings;
  settings.ListPath = dir.path();
  settings.PackLists = kZip;
  EXPECT_EQ(FindListArchive(settings, "FILES.LST"), "");
  // A directory under the present name does not count as an archive, nor does it hide the older
  // one beside it.
  testing::MakeDirectory(dir.Path("FILES.LST.ZIP"));
  EXPECT_EQ(FindListArchive(settings, "FILES.LST"), "");
  testing::WriteFile(dir.Path("FILES.ZIP"), "an archive of an earlier version");
  EXPECT_EQ(FindListArchive(settings, "FILES.LST"), "FILES.ZIP");
  testing::EraseIfExists(dir.Path("FILES.LST.ZIP"));
  testing::WriteFile(dir.Path("FILES.LST.ZIP"), "its own");
  EXPECT_EQ(FindListArchive(settings, "FILES.LST"), "FILES.LST.ZIP");
}

}  // namespace
}  // namespace kob::update
