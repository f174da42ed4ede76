/*
 * Checks that equal seeds yield equal lists and version histories, that the edits tried here
 * change a list, and that padding fills 128-byte records. Repeatability is tested by building
 * everything twice from the same numbers and comparing the results, so no expected text is stored.
 */
#include "line_source.h"

#include <gtest/gtest.h>

namespace kob::lists {
namespace {

// The tests that stand in for real lists depend on getting the same lines
// in every clone, and on lines a list can hold.
TEST(LineSourceTest, ASeedGivesTheSameListOfLinesAListCanHold) {
  LineSource first(7);
  LineSource second(7);
  std::vector<std::string> lines = MakeList(&first, 64 << 10);
  EXPECT_EQ(lines, MakeList(&second, 64 << 10));
  LineSource other(8);
  EXPECT_NE(lines, MakeList(&other, 64 << 10));
  for (const std::string& line : lines) {
    ASSERT_LE(line.size(), 255u);
    ASSERT_EQ(line.find_first_of("\r\n\x1a"), std::string::npos) << line;
  }
  const std::vector<std::string> before = lines;
  EditList(&lines, &first, 5);
  EXPECT_NE(lines, before);
}

TEST(ListVersionsTest, EachVersionIsTheOneBeforeEdited) {
  const std::vector<std::vector<std::string>> versions = ListVersions(3, 16 << 10, 3, 4);
  ASSERT_EQ(versions.size(), 3u);
  EXPECT_NE(versions[0], versions[1]);
  EXPECT_NE(versions[1], versions[2]);
  EXPECT_EQ(versions, ListVersions(3, 16 << 10, 3, 4));
}

TEST(CpmPaddedTest, FillsTheLastRecordWithAtLeastOneCtrlZ) {
  // With the CR LF the lengths 125 and 126 become 127 and 128 bytes: the first needs one filler
  // byte, the second is already full and still has to grow to at least 256.
  for (const std::size_t length : {0u, 1u, 124u, 125u, 126u, 200u}) {
    SCOPED_TRACE(length);
    const std::string padded = CpmPadded({std::string(length, 'x')});
    EXPECT_EQ(padded.size() % 128, 0u);
    EXPECT_EQ(padded.substr(0, length + 2), std::string(length, 'x') + "\r\n");
    EXPECT_EQ(padded.find_first_not_of('\x1a', length + 2), std::string::npos);
    EXPECT_GT(padded.size(), length + 2);
  }
}

}  // namespace
}  // namespace kob::lists
