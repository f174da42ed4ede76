/*
 * Covers the upkeep of LISTPATH: the names of temporary files, the removal of those that a stopped
 * run left behind, and lists dated too far ahead. ListDirectoryProblems only reports, while
 * RemoveTemporaryLeftovers erases and logs; both must agree on what a leftover is. Times are
 * measured against LatestAcceptedTime, the limit that diff headers are held to as well.
 */
#include "update/list_directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "frame/config.h"
#include "receiver_fixture.h"
#include "test_util.h"
#include "update/header_check.h"

namespace kob::update {
namespace {

using testing::HasSubstr, testing::ListDirectory, testing::MakeDirectory, testing::WriteFile;

TEST(TemporaryListName, IsLongerThanAnyListName) {
  EXPECT_EQ(TemporaryListName("FILES.BBS"), "FILES.BBS.KOB-TEMPORARY");
  EXPECT_EQ(TemporaryListName("KOB"), "KOB.KOB-TEMPORARY");
  // A list name has at most 12 characters. Even the one-letter list A gives 15 here, so a
  // temporary file can never be mistaken for a list.
  EXPECT_GT(TemporaryListName("A").size(), 12u);
  // After the ending one digit from 1 to 9 may follow; 0 and 12 are no such digit. Something must
  // stand before the ending, and its capitals are compared exactly.
  const struct {
    const char* name;
    bool temporary;
  } cases[] = {
      {"FILES.BBS.KOB-TEMPORARY", true},
      {"FILES.BBS.KOB-TEMPORARY1", true},
      {"X.KOB-TEMPORARY9", true},
      {".KOB-TEMPORARY", false},
      {"FILES.BBS.KOB-TEMPORARY0", false},
      {"FILES.KOB", false},
      {"FILES.BBS", false},
      {"FILES.kob-temporary", false},
      {"A.KOB-TEMPORARY12", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsTemporaryListName(c.name), c.temporary);
  }
}

class ListDirectoryTest : public ReceiverFixture {
 protected:
  std::string List(const std::string& name) const { return dir_.Path("lists/" + name); }
};

// Only regular files of a temporary name are the program's leftovers; a
// link of such a name, a directory, and the old temporary name FILES.KOB
// (which may be a list) stay.
TEST_F(ListDirectoryTest, LeftoversOfStoppedRunsAreRemovedAndNamed) {
  for (const char* name : {"FILES.BBS", "FILES.KOB", "FILES.BBS.KOB-TEMPORARY", "A.KOB-TEMPORARY3"})
    WriteFile(List(name), name);
  WriteFile(dir_.Path("outside"), "outside");
  // The target lies outside LISTPATH, so that following the link instead of leaving it alone would
  // show in the target.
  std::filesystem::create_symlink(dir_.Path("outside"), List("B.KOB-TEMPORARY"));
  MakeDirectory(List("C.KOB-TEMPORARY"));
  EXPECT_EQ(TemporaryLeftovers(settings_.ListPath),
            (std::vector<std::string>{"A.KOB-TEMPORARY3", "FILES.BBS.KOB-TEMPORARY"}));
  // Has to run before the removal: it names the leftovers, in sorted order, and leaves them in
  // place.
  EXPECT_EQ(ListDirectoryProblems(settings_, LatestAcceptedTime()),
            (std::vector<std::string>{"Rest eines abgebrochenen Laufs: \"" + List("A.KOB-TEMPORARY3") +
                                          "\" (der nächste Lauf entfernt ihn)",
                                      "Rest eines abgebrochenen Laufs: \"" + List("FILES.BBS.KOB-TEMPORARY") +
                                          "\" (der nächste Lauf entfernt ihn)"}));
  RemoveTemporaryLeftovers(settings_);
  EXPECT_EQ(ListDirectory(settings_.ListPath),
            (std::vector<std::string>{"B.KOB-TEMPORARY", "C.KOB-TEMPORARY", "FILES.BBS", "FILES.KOB"}));
  EXPECT_EQ(testing::ReadFile(dir_.Path("outside")), "outside");
  EXPECT_THAT(testing::ReadFile(settings_.LogName),
              HasSubstr("Entferne Rest eines abgebrochenen Laufs: " + List("FILES.BBS.KOB-TEMPORARY")));
  // Also shows that the remaining link and directory are not reported as leftovers.
  EXPECT_TRUE(ListDirectoryProblems(settings_, LatestAcceptedTime()).empty());
}

// A list dated far ahead makes every later diff of its series look old.
TEST_F(ListDirectoryTest, ListsDatedFarAheadAreNamed) {
  WriteFile(List("FILES.BBS"), "now");
  WriteFile(List("AHEAD.BBS"), "ahead");
  testing::SetFileTime(List("AHEAD.BBS"), {2100, 1, 1, 0, 0, 0});
  // A file that is not counted as a list; only two are expected below.
  WriteFile(List(".keep"), "");
  const std::vector<ListFile> lists = ListFiles(settings_);
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(lists[0].name, "AHEAD.BBS");
  EXPECT_EQ(lists[1].name, "FILES.BBS");
  // Taken once, so that the report and the notes use the same limit even if the clock moves on.
  const platform::PackedTime latest = LatestAcceptedTime();
  EXPECT_EQ(ListDirectoryProblems(settings_, latest),
            std::vector<std::string>{"Liste \"" + List("AHEAD.BBS") +
                                     "\" ist vom 01.01.2100 00:00:00, mehr als 48 Stunden in der Zukunft !"});
  // The note is the end of the message above; for a list within the limit it is empty.
  EXPECT_EQ(DatedAheadNote(lists[0].time, latest), "mehr als 48 Stunden in der Zukunft !");
  EXPECT_EQ(DatedAheadNote(lists[1].time, latest), "");
}

}  // namespace
}  // namespace kob::update
