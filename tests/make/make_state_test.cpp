#include "make/make_state.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "frame/errors.h"
#include "frame/program_files.h"
#include "log/log.h"
#include "platform/error_number.h"
#include "test_util.h"

namespace kob::make {
namespace {

using testing::HasSubstr, testing::MakeDirectory, testing::ReadFile, testing::ScopedTempDir,
    testing::WriteFile;

class MakeStateTest : public ::testing::Test {
 protected:
  MakeStateTest() {
    settings_.ProgramDir = dir_.path();
    log::UseSettings(settings_);
  }
  std::string Path(const std::string& name) const { return dir_.Path(name); }

  ScopedTempDir dir_;
  frame::Settings settings_;
};

TEST_F(MakeStateTest, ADayFileHoldsFourBytesAndAMissingOneIsNone) {
  EXPECT_EQ(ReadDayFile(settings_, frame::kCompleteDayFileName), std::nullopt);
  EXPECT_EQ(ReadLastMakeDay(settings_), 0);
  MakeDirectory(Path("work"));
  WriteDayFile(settings_, frame::kStateFileName, 27454, Path("work"));
  EXPECT_EQ(ReadFile(Path("KOB.DAT")), std::string("\x3e\x6b\x00\x00", 4));
  EXPECT_EQ(ReadLastMakeDay(settings_), 27454);
  WriteDayFile(settings_, frame::kStateFileName, -2, Path("work"));
  EXPECT_EQ(ReadDayFile(settings_, frame::kStateFileName), -2);
  EXPECT_EQ(testing::ListDirectory(Path("work")), std::vector<std::string>{}) << "no temporary file left";
  WriteFile(Path("KOB.DAT"), std::string("\x01\x00\x00\x00 and more", 13));
  EXPECT_EQ(ReadLastMakeDay(settings_), 1);
}

// Only a missing KOB.DAT counts as day 0: one that cannot be read is an
// error, not a first run (which would post the complete list for nothing,
// or worse, run MAKE twice on one day). A FIFO is refused with a line of
// its own, not waited on; a directory is a file that may not be opened.
TEST_F(MakeStateTest, ADayFileThatCannotBeReadStopsTheRun) {
  WriteFile(Path("KOB.DAT"), "\x01\x02");
  EXPECT_THROW(ReadLastMakeDay(settings_), frame::RuntimeError);
  testing::EraseIfExists(Path("KOB.DAT"));
  ASSERT_EQ(mkfifo(Path("KOB.DAT").c_str(), 0600), 0);
  testing::Shown shown;
  shown = testing::ShownOnBoth([&] { EXPECT_THROW(ReadLastMakeDay(settings_), frame::OrderlyStop); });
  EXPECT_THAT(shown.err, HasSubstr(Path("KOB.DAT") + " ist keine normale Datei !"));
  testing::EraseIfExists(Path("KOB.DAT"));
  MakeDirectory(Path("KOB.DAT"));  // refused like a file that may not be opened
  EXPECT_THROW(ReadLastMakeDay(settings_), frame::RuntimeError);
}

}  // namespace
}  // namespace kob::make
