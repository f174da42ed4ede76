/*
 * Unpacks real archives in INPATH and checks which diffs are credited to which archive, what a
 * failed archive leaves behind and what KOB.MSG says about it. The fixture builds on
 * ReceiverFixture for directories and logs and adds the unpack commands; Zip fills the inbox, and
 * Unpack runs UnpackIncoming and reduces its record to a map. The last test covers the reason
 * given for entries that are not regular files.
 */
#include "update/unpack_incoming.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <string>
#include <vector>

#include "receiver_fixture.h"
#include "test_util.h"

namespace kob::update {
namespace {

using testing::ListDirectory;
using testing::ReadFile;
using testing::ScopedTempDir;
using testing::WriteFile;

using UnpackedDiffs = std::map<std::string, std::vector<std::string>>;

class UnpackIncomingTest : public ReceiverFixture {
 protected:
  void SetUp() override {
    // The base must come first, because it creates the inbox and points settings_ at it. The other
    // archivers are then set to a command that succeeds but unpacks nothing, so only index 4
    // yields files.
    ReceiverFixture::SetUp();
    setenv("COMSPEC", "/bin/sh", 1);
    for (std::string& command : settings_.UnpackerCmd) command = "true %A";
    settings_.UnpackerCmd[4] = "unzip -o -qq %A";
  }
  void TearDown() override {
    unsetenv("COMSPEC");
    ReceiverFixture::TearDown();
  }

  // Zips the members (name, bytes) into INPATH's `archive`.
  void Zip(const std::string& archive,
           const std::vector<std::pair<std::string, std::string>>& members) const {
    ScopedTempDir scratch;
    // With -j zip drops the directories, so members appear under their bare names although scratch
    // paths are passed.
    std::string command = "zip -j -q " + dir_.Path("in/" + archive);
    for (const auto& [name, bytes] : members) {
      WriteFile(scratch.Path(name), bytes);
      command += " " + scratch.Path(name);
    }
    ASSERT_EQ(system(command.c_str()), 0);
  }

  // Archive name -> the diffs it gave.
  UnpackedDiffs Unpack() const {
    UnpackRecord record;
    (void)testing::ShownOnBoth([&] { record = UnpackIncoming(settings_); });
    UnpackedDiffs unpacked;
    // A map makes the comparison independent of the order in which the archives were taken. An
    // archive without an entry in the record is missing here too.
    for (const UnpackedArchive& archive : record.archives()) unpacked.emplace(archive.archive, archive.diffs);
    return unpacked;
  }
};

// QX123456.Z42 may hold any diff whose day ends in 42; only a look at INPATH
// tells which.
TEST_F(UnpackIncomingTest, RecordsWhatEachArchiveGave) {
  ASSERT_NO_FATAL_FAILURE(Zip("QX123456.Z42", {{"QX123456.042", "a"}, {"QX123456.142", "b"}}));
  // README.TXT comes out of the archive as well but is not listed, since it has no diff's name.
  ASSERT_NO_FATAL_FAILURE(Zip("QX654321.Z07", {{"QX654321.307", "c"}, {"README.TXT", "not a diff"}}));
  WriteFile(dir_.Path("in/QX111111.001"), "there before, left alone");
  const UnpackedDiffs unpacked = Unpack();
  EXPECT_EQ(unpacked, (UnpackedDiffs{{"QX123456.Z42", {"QX123456.042", "QX123456.142"}},
                                     {"QX654321.Z07", {"QX654321.307"}}}));
  EXPECT_EQ(ReadFile(dir_.Path("in/QX123456.142")), "b");
}

TEST_F(UnpackIncomingTest, ADiffRewrittenByItsArchiveCountsAsUnpacked) {
  // Left by a run that was stopped before its clean-up.
  WriteFile(dir_.Path("in/QX123456.042"), "an old copy");
  ASSERT_NO_FATAL_FAILURE(Zip("QX123456.Z42", {{"QX123456.042", "the archive's"}}));
  EXPECT_EQ(Unpack(), (UnpackedDiffs{{"QX123456.Z42", {"QX123456.042"}}}));
  EXPECT_EQ(ReadFile(dir_.Path("in/QX123456.042")), "the archive's");
}

TEST_F(UnpackIncomingTest, AFailedArchiveHasNoEntryAndLeavesNothing) {
  ASSERT_NO_FATAL_FAILURE(Zip("QX123456.Z42", {{"QX123456.042", "a"}}));
  ASSERT_NO_FATAL_FAILURE(Zip("QX123456.Z43", {{"QX123456.043", "b"}}));
  WriteFile(dir_.Path("in/QX111111.A01"), "an ARC archive that gives nothing");
  WriteFile(dir_.Path("in/QX111111.001"), "there before");
  // Fails after unpacking QX123456.043, whichever archive comes first.
  settings_.UnpackerCmd[4] = "unzip -o -qq %A; test ! -e QX123456.043";
  // If Z43 is unpacked first, its QX123456.043 must be erased before Z42's turn, or the command's
  // test for that file would fail Z42 as well.
  const UnpackedDiffs unpacked = Unpack();
  EXPECT_EQ(unpacked, (UnpackedDiffs{{"QX123456.Z42", {"QX123456.042"}}}));
  // The failed archives themselves stay in the inbox; what disappears is the diff that Z43 had
  // already unpacked.
  EXPECT_EQ(ListDirectory(dir_.Path("in")),
            (std::vector<std::string>{"QX111111.001", "QX111111.A01", "QX123456.042", "QX123456.Z42",
                                      "QX123456.Z43"}));
  const std::string messages = testing::MaskTimes(ReadFile(dir_.Path("KOB.MSG")));
  EXPECT_NE(messages.find("QX111111.A01 konnte nicht entpackt werden ! true %A hinterließ kein Diff"),
            std::string::npos)
      << messages;
  EXPECT_NE(
      messages.find("QX123456.Z43 konnte nicht entpackt werden ! unzip -o -qq %A; test ! -e QX123456.043 "
                    "endete mit Status 1"),
      std::string::npos)
      << messages;
}

TEST(NotAFileReasonTest, NamesWhatAnEntryIs) {
  ScopedTempDir dir;
  WriteFile(dir.Path("file"), "");
  testing::MakeDirectory(dir.Path("dir"));
  // The link points to a regular file and is still reported as a link, so the entry itself is
  // examined and not its target. A missing entry gives no reason at all.
  ASSERT_EQ(symlink("file", dir.Path("link").c_str()), 0);
  EXPECT_EQ(NotAFileReason(dir.Path("file")), "");
  EXPECT_EQ(NotAFileReason(dir.Path("missing")), "");
  EXPECT_EQ(NotAFileReason(dir.Path("dir")), "Keine normale Datei: Verzeichnis");
  EXPECT_EQ(NotAFileReason(dir.Path("link")), "Keine normale Datei: symbolischer Link");
  EXPECT_EQ(NotAFileReason("/dev/null"), "Keine normale Datei: Gerät, Pipe oder Socket");
}

}  // namespace
}  // namespace kob::update
