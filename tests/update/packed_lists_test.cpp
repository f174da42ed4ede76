/*
 * Runs the life of a packed list through real archivers: UnpackList brings a list out of its
 * archive and notes the name in a ListNameTable, and RepackLists later packs the lists named
 * there. The table is the link between the two calls, so a test passes the same one to both. The
 * cases check which form of a list, plain or archived, is left in LISTPATH, above all when an
 * archiver fails.
 */
#include "update/packed_lists.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "frame/errors.h"
#include "log/log.h"
#include "log/message_file.h"
#include "test_util.h"

namespace kob::update {
namespace {

using testing::Exists;
using testing::ListDirectory;
using testing::ReadFile;
using testing::WriteFile;

constexpr frame::PackerIndex kZip = 4;

// The name is cut at its first dot, so A.B.C becomes A.RAR. Without a dot nothing of the name is
// kept: FILES gives plain ZIP, and so does any other dotless list.
TEST(ListArchiveName, IsTheNameUpToItsDotAndTheArchiverName) {
  EXPECT_EQ(ListArchiveName("FILES.LST", kZip), "FILES.ZIP");
  EXPECT_EQ(ListArchiveName("FILES.LST", 2), "FILES.ARJ");
  EXPECT_EQ(ListArchiveName("FILES", kZip), "ZIP");
  EXPECT_EQ(ListArchiveName("A.B.C", 5), "A.RAR");
}

// The second round of 250 names must add nothing, and l0.LST differs from L0.LST by case, which
// makes 251. Names keep the order in which they were first remembered.
TEST(ListNameTable, RemembersEachNameOnceWithoutALimit) {
  ListNameTable table;
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 250; ++i) table.Remember("L" + std::to_string(i) + ".LST");
  }
  table.Remember("l0.LST");  // another name: exact comparison
  ASSERT_EQ(table.names().size(), 251u);
  EXPECT_EQ(table.names().front(), "L0.LST");
  EXPECT_EQ(table.names()[249], "L249.LST");
  EXPECT_EQ(table.names().back(), "l0.LST");
}

// With the real zip and unzip, run through /bin/sh as a receiver would.
class PackedListsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("COMSPEC", "/bin/sh", 1);
    settings_.ListPath = dir_.Path("lists");
    settings_.ProgramDir = dir_.path();
    settings_.PackLists = kZip;
    settings_.PackerCmd[kZip] = "zip -q %A %F";
    settings_.UnpackerCmd[kZip] = "unzip -o -qq %A";
    testing::MakeDirectory(settings_.ListPath);
    log::UseSettings(settings_);
  }
  void TearDown() override {
    log::CloseMessageFile();
    // The log is switched to settings that outlive the fixture, because settings_ is destroyed
    // with it. Hence the static object.
    static const frame::Settings kNoSettings;
    log::UseSettings(kNoSettings);
  }

  std::string List(const std::string& name) const { return settings_.ListPath + "/" + name; }

  // Packs `content` as `name` into the archive `archive` in LISTPATH.
  void MakeArchive(const std::string& archive, const std::string& name, const std::string& content) const {
    testing::ScopedTempDir scratch;
    WriteFile(scratch.Path(name), content);
    // Changing into the scratch directory first makes zip store the bare file name, without a
    // path. If the archive already exists, zip adds the file to it.
    const std::string command = "cd " + scratch.path() + " && zip -q " + List(archive) + " " + name;
    // A failed ASSERT leaves this helper only, not the test that called it. Callers therefore wrap
    // the call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(system(command.c_str()), 0);
  }

  // What the archive holds, as "name:content" lines.
  std::string ArchiveContent(const std::string& archive) const {
    testing::ScopedTempDir scratch;
    const std::string command = "cd " + scratch.path() + " && unzip -qq " + List(archive);
    EXPECT_EQ(system(command.c_str()), 0);
    std::string content;
    for (const std::string& name : ListDirectory(scratch.path())) {
      // The line feed added here comes on top of the file's own line end, which is why expected
      // texts end in \r\n\n.
      content += name + ":" + ReadFile(scratch.Path(name)) + "\n";
    }
    return content;
  }

  testing::ScopedTempDir dir_;
  frame::Settings settings_;
  ListNameTable table_;
};

TEST_F(PackedListsTest, PackedListIsUnpackedUpdatedAndRepacked) {
  ASSERT_NO_FATAL_FAILURE(MakeArchive("FILES.ZIP", "FILES.LST", "old\r\n"));
  UnpackList(settings_, &table_, "FILES.LST");
  EXPECT_EQ(ReadFile(List("FILES.LST")), "old\r\n");
  EXPECT_TRUE(Exists(List("FILES.ZIP"))) << "the archive stays while the list is in use";

  WriteFile(List("FILES.LST"), "new\r\n");
  WriteFile(List("OTHER.TXT"), "not a list of this run\r\n");
  RepackLists(settings_, table_);
  // The plain list is gone after packing, while OTHER.TXT stays untouched because its name was not
  // remembered.
  EXPECT_EQ(ListDirectory(settings_.ListPath), (std::vector<std::string>{"FILES.ZIP", "OTHER.TXT"}));
  EXPECT_EQ(ArchiveContent("FILES.ZIP"), "FILES.LST:new\r\n\n");
}

TEST_F(PackedListsTest, UnpackedListIsUsedAsItIsAndItsArchiveRebuilt) {
  ASSERT_NO_FATAL_FAILURE(MakeArchive("FILES.ZIP", "FILES.LST", "stale\r\n"));
  // This second member shows how the archive is renewed: it must be missing afterwards, so the old
  // archive is replaced and not merely updated.
  ASSERT_NO_FATAL_FAILURE(MakeArchive("FILES.ZIP", "EXTRA.TXT", "also in the old archive\r\n"));
  WriteFile(List("FILES.LST"), "current\r\n");
  UnpackList(settings_, &table_, "FILES.LST");
  EXPECT_EQ(ReadFile(List("FILES.LST")), "current\r\n");
  UnpackList(settings_, &table_, "FILES.LST");
  EXPECT_EQ(table_.names(), std::vector<std::string>{"FILES.LST"});

  settings_.KeepUnpacked = true;
  RepackLists(settings_, table_);
  EXPECT_EQ(ArchiveContent("FILES.ZIP"), "FILES.LST:current\r\n\n");
  EXPECT_EQ(ReadFile(List("FILES.LST")), "current\r\n") << "KEEPUNPACKED";
}

TEST_F(PackedListsTest, ListInNeitherFormIsRememberedAndPackedOnlyIfMade) {
  UnpackList(settings_, &table_, "NEW.LST");
  UnpackList(settings_, &table_, "NONE.LST");
  EXPECT_EQ(table_.names(), (std::vector<std::string>{"NEW.LST", "NONE.LST"}));
  EXPECT_TRUE(ListDirectory(settings_.ListPath).empty());
  WriteFile(List("NEW.LST"), "made by a complete diff\r\n");
  RepackLists(settings_, table_);
  EXPECT_EQ(ListDirectory(settings_.ListPath), std::vector<std::string>{"NEW.ZIP"});
}

TEST_F(PackedListsTest, PackerThatLeavesNoArchiveKeepsTheList) {
  // The command true ignores its arguments and reports success without making an archive. A good
  // exit status is thus not enough to erase the list.
  settings_.PackerCmd[kZip] = "true %A %F";
  WriteFile(List("FILES.LST"), "keep me\r\n");
  table_.Remember("FILES.LST");
  RepackLists(settings_, table_);
  EXPECT_EQ(ListDirectory(settings_.ListPath), std::vector<std::string>{"FILES.LST"});
}

// Erasing "the old archive" of FILES.ZIP would erase the list itself.
TEST_F(PackedListsTest, ListNamedLikeItsArchiveStaysUnpacked) {
  WriteFile(List("FILES.ZIP"), "a list\r\n");
  UnpackList(settings_, &table_, "FILES.ZIP");
  RepackLists(settings_, table_);
  EXPECT_EQ(ReadFile(List("FILES.ZIP")), "a list\r\n");
}

TEST_F(PackedListsTest, ArchiverThatCannotStartStopsTheRun) {
  setenv("COMSPEC", "/nonexistent/shell", 1);
  // MakeArchive still works here, since system() runs /bin/sh whatever COMSPEC says.
  ASSERT_NO_FATAL_FAILURE(MakeArchive("FILES.ZIP", "FILES.LST", "old\r\n"));
  EXPECT_THROW(UnpackList(settings_, &table_, "FILES.LST"), frame::OrderlyStop);
  WriteFile(List("FILES.LST"), "unpacked\r\n");
  // The name got into table_ through the UnpackList call that threw, so it has to be remembered
  // before the archiver is started. Otherwise there would be nothing to pack and no second stop.
  EXPECT_THROW(RepackLists(settings_, table_), frame::OrderlyStop);
  EXPECT_EQ(ReadFile(List("FILES.LST")), "unpacked\r\n") << "the list survives in one form";
  setenv("COMSPEC", "/bin/sh", 1);
}

TEST_F(PackedListsTest, NothingHappensWithoutPackLists) {
  settings_.PackLists = 0;
  WriteFile(List("FILES.LST"), "plain\r\n");
  table_.Remember("FILES.LST");
  RepackLists(settings_, table_);
  EXPECT_EQ(ListDirectory(settings_.ListPath), std::vector<std::string>{"FILES.LST"});
}

}  // namespace
}  // namespace kob::update
