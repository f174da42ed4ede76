// What an update run makes of INPATH as it finds it: a series in any order
// is applied in one pass, and the clean-up erases what the run unpacked and
// what it applied, and nothing that still waits.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "diff/diff_file.h"
#include "e2e_util.h"
#include "kob_process.h"
#include "kob_setup.h"
#include "list_reference.h"
#include "test_util.h"

namespace kob {
namespace {

using reference::Record, testing::Count, testing::CrLfLines, testing::Day, testing::Diff, testing::HasSubstr,
    testing::ListDirectory, testing::ReadFile, testing::RunResult, testing::Time, testing::WriteFile;

class IncomingTest : public ::testing::Test {
 protected:
  IncomingTest() {
    testing::UseKobTimeZone();
    for (const char* dir : {"in", "lists", "log"}) testing::MakeDirectory(kob_.Path(dir));
    kob_.WriteConfig(testing::Config({"LOGNAME=log/kob.log", "INPATH=in", "LISTPATH=lists"}));
  }
  std::string In(const std::string& name) const { return kob_.Path("in/" + name); }
  std::string List(const std::string& name) const { return kob_.Path("lists/" + name); }
  void WriteList(const std::string& name, const std::string& bytes, int day) const {
    WriteFile(List(name), bytes);
    testing::SetFileTime(List(name), Day(day));
  }
  void WriteZipped(const std::string& archive,
                   const std::vector<std::pair<std::string, std::string>>& diffs) {
    testing::ScopedTempDir scratch;
    for (const auto& [name, bytes] : diffs) {
      WriteFile(scratch.Path(name), bytes);
      ASSERT_EQ(testing::RunTool({"zip", "-j", "-q", In(archive), scratch.Path(name)}), 0);
    }
  }

  testing::KobSetup kob_;
};

// Version v of a list of three one-letter lines has the letter of v in its
// middle; the change diff from v - 1 to v replaces it.
std::string Version(int v) { return CrLfLines({"A", std::string(1, static_cast<char>('a' + v)), "C"}); }
std::string ChangeTo(int v) {
  diff::DiffHeader header = diff::NewDiffHeader("FILES.LST", 9);
  header.OTime = Time(v - 1);
  header.NTime = Time(v);
  const diff::HeaderBytes bytes = diff::EncodeHeader(header);
  return std::string(bytes.begin(), bytes.end()) + Record(3, 3, 3) + Version(v).substr(3, 3) +
         Record(0, 0, 0);
}

// A complete diff of a list that is newer is never applied and is announced
// in every pass: its "Untersuche:" lines count the passes. However the
// directory orders the series, one pass applies it and one finds nothing.
TEST_F(IncomingTest, ASeriesInAnyOrderIsAppliedInOnePass) {
  constexpr int kVersions = 12;
  WriteList("FILES.LST", Version(1), 1);
  WriteList("PASSES.LST", "", 30);
  for (int v = 2; v <= kVersions; ++v) {
    // Names against the chain in part, so that some diffs are read before
    // their predecessor is applied whatever the directory's order.
    WriteFile(In("QX123456." + std::to_string(v % 2 == 0 ? 200 - v : 100 + v)), ChangeTo(v));
  }
  WriteFile(In("QX999999.001"), Diff("PASSES.LST", 0, 2, ""));
  const RunResult run = kob_.Run();
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(ReadFile(List("FILES.LST")), Version(kVersions));
  EXPECT_EQ(testing::FileTime(List("FILES.LST")), Time(kVersions));
  EXPECT_EQ(Count(run.out, "Bearbeite: "), static_cast<std::size_t>(kVersions - 1));
  EXPECT_EQ(Count(run.out, "Untersuche: QX999999.001"), 2u) << run.out;
  EXPECT_EQ(ListDirectory(kob_.Path("in")), std::vector<std::string>{"QX999999.001"});
}

// An archive may hold more than one diff: a sender's archiver adds a later
// day's diff of the same last two digits to the archive still in its
// DIFFPATH. The archive goes only once every diff it gave was applied; the
// diffs it gave go in any case, for it brings them back.
TEST_F(IncomingTest, AnArchiveGoesOnlyWhenAllItsDiffsWereApplied) {
  WriteList("FILES.LST", Version(1), 1);
  WriteZipped("QX123456.Z02", {{"QX123456.002", ChangeTo(2)}, {"QX123456.102", ChangeTo(4)}});
  const RunResult first = kob_.Run();
  EXPECT_EQ(first.exit_code, 0) << first.out;
  EXPECT_EQ(ReadFile(List("FILES.LST")), Version(2));
  EXPECT_EQ(ListDirectory(kob_.Path("in")), std::vector<std::string>{"QX123456.Z02"})
      << "QX123456.102 waits for day 3: its archive stays";
  WriteFile(In("QX123456.003"), ChangeTo(3));
  const RunResult second = kob_.Run();
  EXPECT_EQ(second.exit_code, 0) << second.out;
  EXPECT_EQ(ReadFile(List("FILES.LST")), Version(4));
  EXPECT_THAT(second.out, HasSubstr("QX123456.002: Diff überflüssig !"));
  EXPECT_TRUE(ListDirectory(kob_.Path("in")).empty()) << "QX123456.002 was applied by the run before";

  // An archive none of whose diffs this run applied stays, as it did.
  WriteZipped("QX123456.Z03", {{"QX123456.003", ChangeTo(3)}});
  const RunResult third = kob_.Run();
  EXPECT_THAT(third.out, HasSubstr("QX123456.003: Diff überflüssig !"));
  EXPECT_EQ(ListDirectory(kob_.Path("in")), std::vector<std::string>{"QX123456.Z03"});
}

}  // namespace
}  // namespace kob
