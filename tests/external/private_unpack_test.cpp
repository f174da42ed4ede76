/*
 * Runs PrivateUnpack against a real ZIP archive made by the fixture. Run is given the settings,
 * the archive's directory, its path and the archiver's index; its return value tells whether the
 * archive could be taken at all, while Failure tells afterwards how the unpacking itself went. The
 * tests look at the unpacked entries while the object lives and at the archive's directory once it
 * is gone. The external programs zip and unzip must be installed.
 */
#include "external/private_unpack.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/error_number.h"
#include "test_util.h"

namespace kob::external {
namespace {

using testing::ListDirectory, testing::ReadFile, testing::ScopedTempDir, testing::WriteFile;

// The slot of UnpackerCmd that the tests fill and the index they pass to Run; both must be the
// same.
constexpr frame::PackerIndex kZip = 4;

class PrivateUnpackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("COMSPEC", "/bin/sh", 1);
    testing::MakeDirectory(dir_.Path("in"));
    WriteFile(dir_.Path("member"), "member bytes");
    // The cd comes first so that the archive stores plain "member" without a directory. The source
    // file lies outside "in", which therefore holds nothing but the archive.
    ASSERT_EQ(system(("cd " + dir_.path() + " && zip -q in/QX123456.Z42 member").c_str()), 0);
    settings_.UnpackerCmd[kZip] = "unzip -o -qq %A";
  }
  void TearDown() override { unsetenv("COMSPEC"); }

  std::vector<std::string> EntryNamesOf(const PrivateUnpack& unpack) const {
    std::vector<std::string> names;
    for (const platform::DirectoryEntry& entry : unpack.Entries()) names.push_back(entry.name);
    return names;
  }

  ScopedTempDir dir_;
  frame::Settings settings_;
};

// The archiver works on a copy in a directory of its own; the archive and
// its directory stay as they were, and the directory goes afterwards.
TEST_F(PrivateUnpackTest, UnpacksACopyInADirectoryOfItsOwn) {
  const std::string archive = ReadFile(dir_.Path("in/QX123456.Z42"));
  {
    // The inner block ends this object's life before the directory is listed below, which is how
    // the removal of its private directory is seen.
    PrivateUnpack unpack;
    std::string shown;
    testing::ShownBy([&] {
      ASSERT_EQ(unpack.Run(settings_, dir_.Path("in"), dir_.Path("in/QX123456.Z42"), kZip), platform::kOk);
    });
    EXPECT_EQ(unpack.Failure("t"), "");
    EXPECT_EQ(unpack.archive_name(), "QX123456.Z42");
    // Only the start of the name is compared, as the rest is not fixed by the test.
    EXPECT_EQ(unpack.path().substr(0, dir_.Path("in/~KOB-UNPACK-").size()), dir_.Path("in/~KOB-UNPACK-"));
    EXPECT_EQ(EntryNamesOf(unpack), std::vector<std::string>{"member"}) << "the archive's copy aside";
    EXPECT_EQ(ReadFile(unpack.path() + "/member"), "member bytes");
    // The version is that of the archive in "in", not of the copy that was unpacked.
    EXPECT_EQ(unpack.archive_version(), *platform::VersionOf(dir_.Path("in/QX123456.Z42")));
  }
  EXPECT_EQ(ListDirectory(dir_.Path("in")), std::vector<std::string>{"QX123456.Z42"});
  EXPECT_EQ(ReadFile(dir_.Path("in/QX123456.Z42")), archive);
}

TEST_F(PrivateUnpackTest, SaysWhyTheUnpackingFailed) {
  struct Case {
    const char* name;
    const char* comspec;
    std::string unpacker;
    std::int32_t limit_mb;
    std::string failure;
  };
  // In all three cases Run itself returns kOk, and the trouble shows only in Failure. In the
  // second, unzip succeeds but the command's last status, 9, is what counts. In the third, dd
  // writes 3 blocks of 1 MB against a limit of 1 MB, while the other cases have 1024 MB of room.
  const Case cases[] = {
      {"the shell cannot start", "/nonexistent/sh", "unzip -o -qq %A", 1024, "T lieferte Fehlercode #2"},
      {"the unpacker fails", "/bin/sh", "unzip -o -qq %A; exit 9", 1024, "T endete mit Status 9"},
      {"it unpacks too much", "/bin/sh", "dd if=/dev/zero of=big bs=1M count=3 2>/dev/null", 1,
       "T entpackte mehr als 1 MB (UNPACKLIMIT)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setenv("COMSPEC", c.comspec, 1);
    settings_.UnpackerCmd[kZip] = c.unpacker;
    settings_.UnpackLimit = c.limit_mb;
    PrivateUnpack unpack;
    testing::ShownBy([&] {
      ASSERT_EQ(unpack.Run(settings_, dir_.Path("in"), dir_.Path("in/QX123456.Z42"), kZip), platform::kOk);
    });
    EXPECT_EQ(unpack.Failure("T"), c.failure);
  }
}

// Nothing runs for an archive that is no regular file, and nothing is left.
TEST_F(PrivateUnpackTest, AnArchiveThatIsNoRegularFileIsNotUnpacked) {
  // The link leads to a good archive in the same directory, so the refusal is due to the link and
  // not to its target.
  ASSERT_EQ(symlink("QX123456.Z42", dir_.Path("in/QX123456.Z43").c_str()), 0);
  // A plain blocking open for reading would wait here for a writer and hang the test.
  ASSERT_EQ(mkfifo(dir_.Path("in/QX123456.Z44").c_str(), 0600), 0);
  settings_.UnpackerCmd[kZip] = "touch ran";
  for (const char* name : {"QX123456.Z43", "QX123456.Z44"}) {
    PrivateUnpack unpack;
    EXPECT_EQ(unpack.Run(settings_, dir_.Path("in"), dir_.Path("in/") + name, kZip), platform::kAccessDenied);
    // The object is still alive here, so a refused archive must leave no private directory even
    // before the destructor runs.
    EXPECT_EQ(ListDirectory(dir_.Path("in")),
              (std::vector<std::string>{"QX123456.Z42", "QX123456.Z43", "QX123456.Z44"}));
  }
  PrivateUnpack missing;
  EXPECT_EQ(missing.Run(settings_, dir_.Path("in"), dir_.Path("in/QX123456.Z45"), kZip),
            platform::kFileNotFound);
}

TEST(EntryNamesTest, NamesEachEntryWithWhatItIs) {
  using platform::EntryKind;
  // The number is the count of links. A regular file with 2 is marked as a hard link, but a
  // directory with 2 is not, and the line break in "a\nb" appears as <0A> so that the text stays
  // on one line.
  const std::vector<platform::DirectoryEntry> entries = {
      {"KOB.CFG", EntryKind::kFile, 1},      {"KOBCFG", EntryKind::kSymlink, 1},
      {"sub", EntryKind::kDirectory, 2},     {"fifo", EntryKind::kOther, 1},
      {"QX123456.042", EntryKind::kFile, 2}, {"a\nb", EntryKind::kFile, 1}};
  EXPECT_EQ(EntryNames(entries),
            "KOB.CFG, KOBCFG (symbolischer Link), sub (Verzeichnis), fifo (Gerät, Pipe oder Socket), "
            "QX123456.042 (harter Link), a<0A>b");
  // Written out in full, 5000 names of 12 characters would take 60000 bytes.
  std::vector<platform::DirectoryEntry> many(5000, {"JUNK0001.TXT", EntryKind::kFile, 1});
  EXPECT_LT(EntryNames(many).size(), 300u) << "no more than a line holds";
}

}  // namespace
}  // namespace kob::external
