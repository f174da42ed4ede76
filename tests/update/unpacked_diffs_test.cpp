/*
 * Pins down two rules for diffs that come out of archives. A name belongs to an archive by its
 * pattern alone, whereas UnpackRecord knows a diff only by the names handed to Add.
 */
#include "update/unpacked_diffs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kob::update {
namespace {

// QX123456.Z61 holds QX123456.061, or a later day's diff of the same last
// two digits; nothing of another series or day, and nothing else.
TEST(IsDiffOfArchive, OnlyTheDiffsOfTheArchivesSeriesAndDay) {
  struct Case {
    const char* name;
    bool ours;
  };
  // Case is ignored and the first digit is free: for Z61, .061, .161 and .361 match but .062 does
  // not. A path in front or an extra digit rules a name out.
  const Case cases[] = {
      {"QX123456.061", true},   {"qx123456.361", true},  {"Qx123456.161", true},  {"QX123456.062", false},
      {"QX654321.061", false},  {"QX123456.A61", false}, {"QX123456.Z61", false}, {"KOB.CFG", false},
      {"QX123456.0611", false}, {"XY123456.061", false}, {"QX12345.061", false},  {"../QX123456.061", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsDiffOfArchive("QX123456.Z61", c.name), c.ours) << c.name;
  EXPECT_TRUE(IsDiffOfArchive("qx123456.a07", "QX123456.207"));
  EXPECT_FALSE(IsDiffOfArchive("README.ZIP", "QX123456.061")) << "no archive of a diff";
}

TEST(UnpackRecord, KnowsEveryDiffEachArchiveGave) {
  UnpackRecord record;
  record.Add({"QX123456.Z61", {"QX123456.061", "QX123456.161"}, false, false, {}});
  record.Add({"QX654321.A07", {"QX654321.007"}, true, true, {}});
  for (const char* name : {"QX123456.061", "QX123456.161", "QX654321.007"})
    EXPECT_TRUE(record.IsUnpacked(name));
  // This name would fit QX123456.Z61, but that archive did not list it.
  EXPECT_FALSE(record.IsUnpacked("QX123456.261"));
  ASSERT_EQ(record.archives().size(), 2u);
  EXPECT_EQ(record.archives()[1].archive, "QX654321.A07");
  EXPECT_TRUE(record.archives()[1].incomplete);
}

}  // namespace
}  // namespace kob::update
