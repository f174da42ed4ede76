/*
 * Tests how the diffs an archive gave are found without asking the archiver: the inbox is captured
 * before and after unpacking, and the difference is credited to the archive. CompareSnapshots
 * makes one entry from two snapshots, and UnpackRecord collects the entries and answers whether a
 * diff was unpacked. Plain file writes play the archiver.
 */
#include "update/unpacked_diffs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test_util.h"

namespace kob::update {
namespace {

using testing::ScopedTempDir;
using testing::WriteFile;

// Unpacking an archive, played by `unpack`, between the two snapshots.
UnpackedArchive Unpack(const ScopedTempDir& in, const std::string& archive,
                       void (*unpack)(const ScopedTempDir&), UnpackRecord* record) {
  const ArchiveSnapshot before = SnapshotArchive(in.path(), archive);
  usleep(10000);  // beyond the file system's time granularity
  unpack(in);
  record->Add(CompareSnapshots(before, SnapshotArchive(in.path(), archive)));
  return record->archives().back();
}

// QX123456.Z61 holds QX123456.061, or a later day's diff of the same last
// two digits. What waits beside it, or arrives meanwhile under another name,
// is not the archive's.
TEST(UnpackRecord, AnArchiveGaveTheDiffsOfItsNameThatAreNewOrWritten) {
  ScopedTempDir in;
  WriteFile(in.Path("QX123456.Z61"), "archive");
  WriteFile(in.Path("QX123456.161"), "waits for its predecessor");
  WriteFile(in.Path("QX123456.261"), "left by a run that stopped");
  WriteFile(in.Path("QX123456.062"), "another day");
  UnpackRecord record;
  const UnpackedArchive unpacked = Unpack(
      in, "QX123456.Z61",
      [](const ScopedTempDir& dir) {
        // Three of these five count: .061 and .361 are new and end in 61, and .261 existed but was
        // written again. The .070 file has other last digits, and QX654321 is another name. The
        // untouched .161 shows that a fitting name alone is not enough.
        WriteFile(dir.Path("QX123456.061"), "new");
        WriteFile(dir.Path("qx123456.361"), "new, in small letters");
        WriteFile(dir.Path("QX123456.261"), "written again");
        WriteFile(dir.Path("QX123456.070"), "arrives meanwhile");
        WriteFile(dir.Path("QX654321.061"), "another series");
      },
      &record);
  EXPECT_EQ(unpacked.archive, "QX123456.Z61");
  EXPECT_EQ(unpacked.diffs, (std::vector<std::string>{"QX123456.061", "QX123456.261", "qx123456.361"}));
  EXPECT_FALSE(unpacked.changed);
  for (const char* name : {"QX123456.061", "QX123456.261", "qx123456.361"})
    EXPECT_TRUE(record.IsUnpacked(name)) << name;
  for (const char* name : {"QX123456.161", "QX123456.070", "QX654321.061", "QX123456.062", "QX123456.Z61"}) {
    EXPECT_FALSE(record.IsUnpacked(name)) << name;
  }
}

TEST(UnpackRecord, AnArchiveThatChangesWhileUnpackedIsMarked) {
  ScopedTempDir in;
  WriteFile(in.Path("qx123456.a05"), "archive");
  UnpackRecord record;
  EXPECT_FALSE(Unpack(
                   in, "qx123456.a05",
                   [](const ScopedTempDir& dir) { WriteFile(dir.Path("QX123456.005"), "part"); }, &record)
                   .changed);
  EXPECT_TRUE(
      Unpack(
          in, "qx123456.a05",
          [](const ScopedTempDir& dir) { WriteFile(dir.Path("qx123456.a05"), "archive, still arriving"); },
          &record)
          .changed);
  // An archive that vanishes during unpacking counts as changed, just like one that was rewritten.
  EXPECT_TRUE(Unpack(
                  in, "qx123456.a05",
                  [](const ScopedTempDir& dir) { testing::EraseIfExists(dir.Path("qx123456.a05")); }, &record)
                  .changed);
  // Unpacking the same archive again adds an entry instead of replacing the old one. So the diff
  // from the first round is still known, although the later rounds gave nothing.
  EXPECT_EQ(record.archives().size(), 3u);
  EXPECT_TRUE(record.IsUnpacked("QX123456.005"));
}

// Only regular files are diffs; a name that is no packed diff's holds none.
TEST(UnpackRecord, OnlyFilesOfAPackedDiffsNameCount) {
  ScopedTempDir in;
  // A directory under a perfectly good diff name must not be taken for a diff.
  testing::MakeDirectory(in.Path("QX123456.001"));
  const ArchiveSnapshot snapshot = SnapshotArchive(in.path(), "QX123456.Z01");
  // No archive was created here, and its absence shows as an empty version rather than as an
  // error.
  EXPECT_FALSE(snapshot.archive_version.has_value());
  EXPECT_TRUE(snapshot.diffs.empty());
  WriteFile(in.Path("QXABCDEF.001"), "x");
  EXPECT_TRUE(SnapshotArchive(in.path(), "QXABCDEF.Z01").diffs.empty());
}

}  // namespace
}  // namespace kob::update
