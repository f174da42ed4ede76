/*
 * Checks that PackedDiffProblem accepts an archive only if unpacking it gives back the packed
 * diff, with real zip and unzip run on a scratch directory. Each test packs the diff from job into
 * stage, may then spoil the archive or the unpack template, and compares the returned text, which
 * is empty for a sound archive. The program directory must be empty afterwards, whether the check
 * passed or found a spoiled archive.
 */
#include "make/packed_diff_check.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <string>
#include <vector>

#include "test_util.h"

namespace kob::make {
namespace {

using testing::ListDirectory, testing::ReadFile, testing::ScopedTempDir, testing::WriteFile;

constexpr frame::PackerIndex kZip = 4;

class PackedDiffCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("COMSPEC", "/bin/sh", 1);
    for (const char* sub : {"prog", "job", "stage"}) testing::MakeDirectory(dir_.Path(sub));
    settings_.ProgramDir = dir_.Path("prog");
    settings_.Packer = kZip;
    settings_.UnpackerCmd[kZip] = "unzip -o -qq -j %A";
    std::string diff = "KOB diff header and body\r\n";
    for (int i = 0; i < 2000; ++i) diff += "FILE" + std::to_string(i) + ".ZIP  a line of the list\r\n";
    WriteFile(Diff(), diff);
  }
  // COMSPEC belongs to the whole process, so it must not outlast the test; a value set before
  // SetUp is not restored.
  void TearDown() override { unsetenv("COMSPEC"); }

  std::string Diff() const { return dir_.Path("job/QX123456.042"); }
  std::string Archive() const { return dir_.Path("stage/QX123456.Z42"); }

  // Zips `file` as the archive.
  void Pack(const std::string& file) const {
    ASSERT_EQ(system(("zip -j -q " + Archive() + " " + file).c_str()), 0);
  }

  std::string Problem() const {
    std::string problem;
    (void)testing::ShownOnBoth([&] { problem = PackedDiffProblem(settings_, Archive(), Diff()); });
    return problem;
  }

  ScopedTempDir dir_;
  frame::Settings settings_;
};

TEST_F(PackedDiffCheckTest, ASoundArchiveGivesThePackedDiff) {
  // An ASSERT inside Pack returns only from Pack; this wrapper ends the test too.
  ASSERT_NO_FATAL_FAILURE(Pack(Diff()));
  const std::string archive = ReadFile(Archive());
  EXPECT_EQ(Problem(), "");
  EXPECT_EQ(ReadFile(Archive()), archive);
  EXPECT_EQ(ListDirectory(dir_.Path("prog")), std::vector<std::string>{}) << "the test leaves nothing";
}

// zip 3.0 on a full disk ends with 0 and leaves a cut archive.
TEST_F(PackedDiffCheckTest, AnArchiveThatDoesNotGiveThePackedDiffIsAProblem) {
  struct Case {
    const char* name;
    std::function<void()> spoil;
    std::string problem;
  };
  const Case cases[] = {
      {"cut",
       [this] {
         const std::string whole = ReadFile(Archive());
         // A zip file has its central directory at the end, so the first half lacks it and unzip
         // itself fails.
         WriteFile(Archive(), whole.substr(0, whole.size() / 2));
       },
       "unzip -o -qq -j %A endete mit Status 9"},
      {"another diff",
       [this] {
         // zip adds to an existing archive, so without this the sound entry could survive.
         testing::EraseIfExists(Archive());
         // With -j zip stores only the base name: the entry is still QX123456.042, and only its
         // content differs.
         WriteFile(dir_.Path("QX123456.042"), "another diff");
         Pack(dir_.Path("QX123456.042"));
       },
       "QX123456.042 im Archiv weicht vom gepackten Diff ab"},
      {"another name",
       [this] {
         testing::EraseIfExists(Archive());
         // Same content under another name, so only the name can give it away.
         WriteFile(dir_.Path("QX123456.142"), ReadFile(Diff()));
         Pack(dir_.Path("QX123456.142"));
       },
       "QX123456.042 fehlt im Archiv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::EraseIfExists(Archive());
    ASSERT_NO_FATAL_FAILURE(Pack(Diff()));
    c.spoil();
    EXPECT_EQ(Problem(), c.problem);
    EXPECT_EQ(ListDirectory(dir_.Path("prog")), std::vector<std::string>{});
  }
}

TEST_F(PackedDiffCheckTest, WithoutAnUnpackTemplateTheArchiveCannotBeTested) {
  ASSERT_NO_FATAL_FAILURE(Pack(Diff()));
  settings_.UnpackerCmd[kZip] = "";
  EXPECT_EQ(Problem(), "kein Entpacker (OS2UNPACKERZIP=) zum Prüfen des Archivs");
  settings_.UnpackerCmd[kZip] = "kob-no-such-unzip %A";
  // 127 is the shell's status for a command it cannot find.
  EXPECT_EQ(Problem(), "kob-no-such-unzip %A endete mit Status 127");
}

}  // namespace
}  // namespace kob::make
