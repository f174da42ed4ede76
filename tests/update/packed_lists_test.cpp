/*
 * Takes packed lists through a whole run with real archives. UnpackList brings a list from its
 * archive into LISTPATH and remembers its name in a ListNameTable; RepackLists later packs the
 * remembered lists and removes their unpacked form. The tests mostly compare the complete
 * directory afterwards, because a list must survive in at least one form and no working files may
 * stay. Archivers are command templates run by the shell named in COMSPEC, so failures are
 * produced by changing a template or that variable.
 */
#include "update/packed_lists.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "frame/errors.h"
#include "log/log.h"
#include "log/message_file.h"
#include "platform/error_number.h"
#include "platform/private_directory.h"
#include "test_util.h"

namespace kob::update {
namespace {

using testing::Exists, testing::HasSubstr, testing::ListDirectory, testing::Not, testing::ReadFile,
    testing::WriteFile;

// Selects the archiver in PackLists and, as the same index, its commands in PackerCmd and
// UnpackerCmd.
constexpr frame::PackerIndex kZip = 4;

TEST(ListNameTable, RemembersEachNameOnceWithoutALimit) {
  ListNameTable table;
  // The second round repeats all 250 names and must add nothing, nor change the order of first
  // mention. With l0.LST, which differs from L0.LST in one letter's case, the table holds 251.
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
  // The log gets its settings last, once the paths are filled in; its message file KOB.MSG then
  // lies in the temporary directory, where a test can read it.
  void SetUp() override {
    setenv("COMSPEC", "/bin/sh", 1);
    settings_.ListPath = dir_.Path("lists");
    settings_.ProgramDir = dir_.path();
    settings_.PackLists = kZip;
    settings_.PackerCmd[kZip] = "zip -q %A %F";
    // %A stands for the archive and %F, in the line above, for the file to pack. With -o unzip
    // overwrites without asking; a question would leave the test waiting for an answer.
    settings_.UnpackerCmd[kZip] = "unzip -o -qq %A";
    testing::MakeDirectory(settings_.ListPath);
    log::UseSettings(settings_);
  }
  void TearDown() override {
    log::CloseMessageFile();
    // Static, so that it outlives the fixture: the log must not be left with settings_, which is
    // destroyed after the test.
    static const frame::Settings kNoSettings;
    log::UseSettings(kNoSettings);
  }

  std::string List(const std::string& name) const { return settings_.ListPath + "/" + name; }

  // Packs `content` as `name` into the archive `archive` in LISTPATH.
  void MakeArchive(const std::string& archive, const std::string& name, const std::string& content) const {
    // Packing from inside a scratch directory stores the bare file name, without a path. The
    // ASSERT below leaves only this helper, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    testing::ScopedTempDir scratch;
    WriteFile(scratch.Path(name), content);
    const std::string command = "cd " + scratch.path() + " && zip -q " + List(archive) + " " + name;
    ASSERT_EQ(system(command.c_str()), 0);
  }

  // What the archive holds, as "name:content" lines.
  std::string ArchiveContent(const std::string& archive) const {
    // Unpacks away from LISTPATH, so that looking into an archive does not change the directory
    // under test.
    testing::ScopedTempDir scratch;
    const std::string command = "cd " + scratch.path() + " && unzip -qq " + List(archive);
    EXPECT_EQ(system(command.c_str()), 0);
    std::string content;
    for (const std::string& name : ListDirectory(scratch.path())) {
      // Adds a line feed after the file's own line end: FILES.BBS holding "new\r\n" becomes
      // "FILES.BBS:new\r\n\n".
      content += name + ":" + ReadFile(scratch.Path(name)) + "\n";
    }
    return content;
  }

  testing::ScopedTempDir dir_;
  frame::Settings settings_;
  ListNameTable table_;
};

// Nothing but the lists and their archives stays in LISTPATH: no private
// directory of an archiver, unpacking or packing.
TEST_F(PackedListsTest, PackedListIsUnpackedUpdatedAndRepacked) {
  ASSERT_NO_FATAL_FAILURE(MakeArchive("FILES.ZIP", "FILES.BBS", "old\r\n"));
  // A known old time, against which the last check of this test can tell a newly made archive from
  // the untouched one.
  testing::SetFileTime(List("FILES.ZIP"), {2025, 3, 1, 10, 0, 0});
  UnpackList(settings_, &table_, "FILES.BBS");
  EXPECT_EQ(ReadFile(List("FILES.BBS")), "old\r\n");
  EXPECT_EQ(ListDirectory(settings_.ListPath), (std::vector<std::string>{"FILES.BBS", "FILES.ZIP"}))
      << "the archive stays while the list is in use";

  WriteFile(List("FILES.BBS"), "new\r\n");
  // Never went through UnpackList, so its name is not in the table and RepackLists must leave it
  // unpacked.
  WriteFile(List("OTHER.TXT"), "not a list of this run\r\n");
  RepackLists(settings_, table_);
  EXPECT_EQ(ListDirectory(settings_.ListPath), (std::vector<std::string>{"FILES.ZIP", "OTHER.TXT"}));
  EXPECT_EQ(ArchiveContent("FILES.ZIP"), "FILES.BBS:new\r\n\n");
  EXPECT_NE(testing::FileTime(List("FILES.ZIP")), platform::PackDateTime({2025, 3, 1, 10, 0, 0}))
      << "a new archive";
}

// An unpacked list beside its archive is the newest version, unless it
// shows that an archiver left it unfinished.
TEST_F(PackedListsTest, UnpackedListBesideItsArchiveIsTakenUnlessItIsAnUnfinishedCopy) {
  const platform::DateTime archived{2025, 3, 1, 10, 20, 30};
  const platform::DateTime newer{2025, 3, 2, 10, 20, 30};
  struct Case {
    const char* name;
    std::string list;
    platform::DateTime time;
    long nanoseconds;
    std::string expected;
  };
  // Two signs betray an unfinished copy. One is the archive's time with another size: "arch" has 4
  // bytes where the entry has 10. The other is a fraction of a second in the file's time, since
  // finished lists carry whole seconds. A newer list with a whole second is kept, whatever its
  // size.
  const Case cases[] = {
      {"a newer version, as this program writes it", "applied\r\n", newer, 0, "applied\r\n"},
      {"the archive's own", "archived\r\n", archived, 0, "archived\r\n"},
      {"the archive's time, but cut", "arch", archived, 0, "archived\r\n"},
      {"empty, with the archive's time", "", archived, 0, "archived\r\n"},
      {"a time with a fraction: an unpacker still wrote", "archived\r", newer, 123456789, "archived\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScopedTempDir scratch;
    WriteFile(scratch.Path("FILES.BBS"), "archived\r\n");
    testing::SetFileTime(scratch.Path("FILES.BBS"), archived);
    // With -o zip gives the archive the time of its newest entry, so archive and entry are both
    // dated `archived`.
    ASSERT_EQ(system(("cd " + scratch.path() + " && zip -q -o " + List("FILES.ZIP") + " FILES.BBS").c_str()),
              0);
    WriteFile(List("FILES.BBS"), c.list);
    testing::SetFileTime(List("FILES.BBS"), c.time);
    if (c.nanoseconds != 0) {
      // Sets the modification time again with its nanoseconds, which a DateTime cannot hold;
      // UTIME_OMIT leaves the access time as it is.
      struct timespec times[2] = {{0, UTIME_OMIT}, {testing::UnixTime(c.time), c.nanoseconds}};
      ASSERT_EQ(utimensat(AT_FDCWD, List("FILES.BBS").c_str(), times, 0), 0);
    }
    const testing::Shown shown = testing::ShownOnBoth([&] { UnpackList(settings_, &table_, "FILES.BBS"); });
    EXPECT_EQ(ReadFile(List("FILES.BBS")), c.expected);
    // A list that was kept has its own time, one unpacked again has the time stored in the
    // archive.
    EXPECT_EQ(testing::FileTime(List("FILES.BBS")),
              platform::PackDateTime(c.expected == c.list ? c.time : archived));
    if (c.expected != c.list) {
      EXPECT_THAT(shown.out, HasSubstr("ist unvollständig entpackt"));
    } else {
      EXPECT_THAT(shown.out, Not(HasSubstr("ist unvollständig entpackt")));
    }
    EXPECT_EQ(ListDirectory(settings_.ListPath), (std::vector<std::string>{"FILES.BBS", "FILES.ZIP"}));
    // All rows share one LISTPATH; a list or archive left here would take part in the next row.
    testing::EraseIfExists(List("FILES.BBS"));
    testing::EraseIfExists(List("FILES.ZIP"));
  }
}

TEST_F(PackedListsTest, ListsAreRepackedIntoArchivesOfTheirOwnAndOldNamesAreStillRead) {
  // Earlier versions packed FILES.LST into FILES.ZIP and the list FILES
  // into ZIP; FILES.BBS keeps FILES.ZIP.
  ASSERT_NO_FATAL_FAILURE(MakeArchive("FILES.ZIP", "FILES.LST", "lst\r\n"));
  ASSERT_NO_FATAL_FAILURE(MakeArchive("ZIP.zip", "FILES", "dotless\r\n"));
  ASSERT_EQ(rename(List("ZIP.zip").c_str(), List("ZIP").c_str()), 0);  // zip would call it ZIP.zip
  const std::string old_zip = ReadFile(List("FILES.ZIP"));
  // All three are unpacked before anything is packed. FILES.ZIP still holds FILES.LST at this
  // point, and packing FILES.BBS replaces that archive, so FILES.LST must be out of it by then.
  for (const char* list : {"FILES.LST", "FILES", "FILES.BBS"}) UnpackList(settings_, &table_, list);
  EXPECT_EQ(ReadFile(List("FILES.LST")), "lst\r\n");
  EXPECT_EQ(ReadFile(List("FILES")), "dotless\r\n");
  EXPECT_FALSE(Exists(List("FILES.BBS"))) << "FILES.ZIP holds another list";
  WriteFile(List("FILES.BBS"), "bbs\r\n");  // made by a complete diff
  RepackLists(settings_, table_);
  EXPECT_EQ(ArchiveContent("FILES.LST.ZIP"), "FILES.LST:lst\r\n\n");
  EXPECT_EQ(ArchiveContent("FILES.ZIP.ZIP"), "FILES:dotless\r\n\n");
  EXPECT_EQ(ArchiveContent("FILES.ZIP"), "FILES.BBS:bbs\r\n\n");
  EXPECT_EQ(ListDirectory(settings_.ListPath),
            (std::vector<std::string>{"FILES.LST.ZIP", "FILES.ZIP", "FILES.ZIP.ZIP", "ZIP"}))
      << "the old archive ZIP is left, unread from now on";
  // FILES.ZIP now belongs to FILES.BBS; its former content lives on in FILES.LST.ZIP.
  EXPECT_NE(ReadFile(List("FILES.ZIP")), old_zip);
}

// What else an archive holds does not reach LISTPATH.
TEST_F(PackedListsTest, OnlyTheListLeavesTheArchive) {
  testing::ScopedTempDir scratch;
  WriteFile(scratch.Path("FILES.BBS"), "list\r\n");
  WriteFile(scratch.Path("KOB.CFG"), "OS2UNPACKERZIP=id\r\n");
  ASSERT_EQ(symlink("../KOB.CFG", scratch.Path("link").c_str()), 0);
  // With -y zip stores the link itself, not what it points to. The archive thus has three entries,
  // and the two beside the list are the ones counted in the message below.
  ASSERT_EQ(system(("cd " + scratch.path() + " && zip -q -y " + List("FILES.ZIP") + " FILES.BBS KOB.CFG link")
                       .c_str()),
            0);
  (void)testing::ShownOnBoth([&] { UnpackList(settings_, &table_, "FILES.BBS"); });
  EXPECT_EQ(ListDirectory(settings_.ListPath), (std::vector<std::string>{"FILES.BBS", "FILES.ZIP"}));
  EXPECT_EQ(ReadFile(List("FILES.BBS")), "list\r\n");
  EXPECT_THAT(
      testing::MaskTimes(ReadFile(dir_.Path("KOB.MSG"))),
      HasSubstr(List("FILES.ZIP") + " enthielt 2 Einträge, die nicht die Liste FILES.BBS sind; entfernt: "));
}

TEST_F(PackedListsTest, ListInNeitherFormIsRememberedAndPackedOnlyIfMade) {
  // A list with neither file nor archive is no error: a complete diff may create it later in the
  // run, and it is packed only if its name is already in the table. NONE.LST is never made, so no
  // archive appears for it.
  UnpackList(settings_, &table_, "NEW.LST");
  UnpackList(settings_, &table_, "NONE.LST");
  EXPECT_EQ(table_.names(), (std::vector<std::string>{"NEW.LST", "NONE.LST"}));
  EXPECT_TRUE(ListDirectory(settings_.ListPath).empty());
  WriteFile(List("NEW.LST"), "made by a complete diff\r\n");
  RepackLists(settings_, table_);
  EXPECT_EQ(ListDirectory(settings_.ListPath), std::vector<std::string>{"NEW.LST.ZIP"});
}

// The old archive stays as it was, and the list, newer than it, stays
// unpacked for the next run.
TEST_F(PackedListsTest, AnArchiverThatFailsKeepsTheListAndTheOldArchive) {
  // Two ways to fail: `true` reports success but makes no archive, and the second command makes
  // one but ends with status 12. The old archive may be replaced only if there is a new one and
  // the status is 0.
  for (const char* pack_template : {"true %A %F", "zip -q %A %F; exit 12"}) {
    SCOPED_TRACE(pack_template);
    settings_.PackerCmd[kZip] = pack_template;
    ASSERT_NO_FATAL_FAILURE(MakeArchive("FILES.ZIP", "FILES.BBS", "old\r\n"));
    const std::string archive = ReadFile(List("FILES.ZIP"));
    WriteFile(List("FILES.BBS"), "keep me\r\n");
    // Takes the place of UnpackList, which would have entered the name; in the second round it is
    // there already and is not added again.
    table_.Remember("FILES.BBS");
    (void)testing::ShownBy([&] { RepackLists(settings_, table_); });
    EXPECT_EQ(ListDirectory(settings_.ListPath), (std::vector<std::string>{"FILES.BBS", "FILES.ZIP"}));
    EXPECT_EQ(ReadFile(List("FILES.ZIP")), archive);
    // Otherwise MakeArchive would update this archive in the next round instead of making a new
    // one.
    testing::EraseIfExists(List("FILES.ZIP"));
  }
}

TEST_F(PackedListsTest, AnArchiverThatFailsToUnpackStopsTheRunUnlessASoundListIsThere) {
  // The list is unpacked correctly, yet the command ends with status 9, so the status alone
  // decides that it failed.
  settings_.UnpackerCmd[kZip] = "unzip -o -qq %A; exit 9";
  ASSERT_NO_FATAL_FAILURE(MakeArchive("FILES.ZIP", "FILES.BBS", "archived\r\n"));
  // No list lies beside the archive to fall back on, so the run stops, and what the failed command
  // unpacked does not reach LISTPATH.
  EXPECT_THROW((void)testing::ShownOnBoth([&] { UnpackList(settings_, &table_, "FILES.BBS"); }),
               frame::OrderlyStop);
  EXPECT_EQ(ListDirectory(settings_.ListPath), std::vector<std::string>{"FILES.ZIP"});

  WriteFile(List("FILES.BBS"), "unpacked\r\n");
  // Newer than the archive's entry and without a fraction of a second, so the list passes as
  // finished and is used with a warning.
  testing::SetFileTime(List("FILES.BBS"), {2025, 3, 2, 10, 20, 30});
  const std::string shown = testing::ShownBy([&] { UnpackList(settings_, &table_, "FILES.BBS"); });
  EXPECT_EQ(ReadFile(List("FILES.BBS")), "unpacked\r\n");
  EXPECT_THAT(shown, HasSubstr("(24.2) unzip -o -qq %A; exit 9 lieferte Status 9 für " + List("FILES.ZIP") +
                               " ! FILES.BBS wird benutzt, wie es vorliegt."));
}

TEST_F(PackedListsTest, ArchiverThatCannotStartStopsTheRun) {
  setenv("COMSPEC", "/nonexistent/shell", 1);
  ASSERT_NO_FATAL_FAILURE(MakeArchive("FILES.ZIP", "FILES.LST", "old\r\n"));
  EXPECT_THROW((void)testing::ShownOnBoth([&] { UnpackList(settings_, &table_, "FILES.LST"); }),
               frame::OrderlyStop);
  WriteFile(List("FILES.LST"), "unpacked\r\n");
  // RepackLists can fail here only if it has a list to pack: UnpackList entered FILES.LST in the
  // table although it then stopped the run.
  EXPECT_THROW((void)testing::ShownOnBoth([&] { RepackLists(settings_, table_); }), frame::OrderlyStop);
  EXPECT_EQ(ReadFile(List("FILES.LST")), "unpacked\r\n") << "the list survives in one form";
  EXPECT_EQ(ListDirectory(settings_.ListPath), (std::vector<std::string>{"FILES.LST", "FILES.ZIP"}));
  // The environment belongs to the whole process, so the shell is set back for code that runs
  // after this test.
  setenv("COMSPEC", "/bin/sh", 1);
}

// A killed run leaves its private directories; one still in use stays.
TEST_F(PackedListsTest, LeftoversOfKilledRunsAreRemoved) {
  testing::MakeDirectory(List("~KOB-UNPACK-abc123"));
  WriteFile(List("~KOB-UNPACK-abc123/FILES.BBS"), "cut");
  testing::MakeDirectory(List("~KOB-PACK-abc123"));
  // The directory counts as in use for as long as this object lives, which is until the end of the
  // test.
  platform::PrivateDirectory in_use;
  ASSERT_EQ(platform::PrivateDirectory::Create(settings_.ListPath, "~KOB-UNPACK-", &in_use), platform::kOk);
  RemovePackingLeftovers(settings_);
  // Cuts LISTPATH and the slash from the full path, which leaves the name as ListDirectory returns
  // it.
  EXPECT_EQ(ListDirectory(settings_.ListPath),
            std::vector<std::string>{in_use.path().substr(settings_.ListPath.size() + 1)});
}

TEST_F(PackedListsTest, NothingHappensWithoutPackLists) {
  settings_.PackLists = 0;
  WriteFile(List("FILES.LST"), "plain\r\n");
  // Even a remembered list stays as it is when PackLists is 0, and no archive is made.
  table_.Remember("FILES.LST");
  RepackLists(settings_, table_);
  EXPECT_EQ(ListDirectory(settings_.ListPath), std::vector<std::string>{"FILES.LST"});
}

}  // namespace
}  // namespace kob::update
