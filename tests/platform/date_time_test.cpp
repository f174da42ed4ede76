/*
 * Checks the conversion between a broken-down date and the 32-bit packed form of FAT file times,
 * and the clock functions built around it. Packing and unpacking are tested as inverses apart from
 * odd seconds. Unpacking does not judge the fields, so a separate check tells whether a packed
 * value is a real calendar date. The clock tests use bounds rather than fixed values, as the
 * current time differs from run to run.
 */
#include "platform/date_time.h"

#include <gtest/gtest.h>

namespace kob::platform {
namespace {

bool SameFields(const DateTime& a, const DateTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute && a.second == b.second;
}

// The high half holds the year since 1980 (7 bits), month (4) and day (5), the low half the hour
// (5), minute (6) and halved second (5). For 5.3.1998 14:02:08 that is 18, 3, 5 or 0x2465, and 14,
// 2, 4 or 0x7044.
TEST(PackedDateTimeTest, PacksTheFatBitFields) {
  struct Case {
    DateTime date_time;
    PackedTime packed;
  };
  const Case cases[] = {
      {{1980, 1, 1, 0, 0, 0}, 0x00210000u},
      {{1998, 3, 5, 14, 2, 8}, 0x24657044u},
      {{2107, 12, 31, 23, 59, 58}, 0xFF9FBF7Du},
      {{2024, 2, 29, 7, 4, 9}, 0x585D3884u},  // odd second: halved, rounded down
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.packed);
    EXPECT_EQ(PackDateTime(c.date_time), c.packed);
    DateTime even = c.date_time;
    even.second -= even.second % 2;
    EXPECT_TRUE(SameFields(UnpackDateTime(c.packed), even));
  }
}

TEST(PackedDateTimeTest, LaterTimesCompareGreaterWithinTheSignedRange) {
  // The program compares packed times as signed numbers; up to 2043 the
  // order of the numbers is the order of the times.
  const PackedTime earlier = PackDateTime({2001, 2, 1, 23, 59, 58});
  const PackedTime later = PackDateTime({2001, 2, 2, 0, 0, 0});
  EXPECT_LT(static_cast<std::int32_t>(earlier), static_cast<std::int32_t>(later));
}

TEST(PackedDateTimeTest, UnpackTakesEveryFieldAsItIs) {
  // Bits that no valid date has are unpacked, not corrected.
  const DateTime t = UnpackDateTime(0xFFFFFFFFu);
  EXPECT_EQ(t.year, 1980 + 127);
  EXPECT_EQ(t.month, 15);
  EXPECT_EQ(t.day, 31);
  EXPECT_EQ(t.hour, 31);
  EXPECT_EQ(t.minute, 63);
  EXPECT_EQ(t.second, 62);
}

// The wrong values still fit their bit fields: month 13 in four bits, hour 24 in five, minute 60
// in six, second 60 as 30 in five. So they survive packing and reach the check. 2100 is no leap
// year, being divisible by 100 but not by 400; 2000 is one.
TEST(PackedDateTimeTest, RealDatesHaveEveryFieldInRange) {
  const struct {
    PackedTime packed;
    bool real;
  } cases[] = {
      {PackDateTime({1980, 1, 1, 0, 0, 0}), true},
      {PackDateTime({2107, 12, 31, 23, 59, 58}), true},
      {PackDateTime({2024, 2, 29, 12, 0, 0}), true},
      {PackDateTime({2000, 2, 29, 12, 0, 0}), true},
      {PackDateTime({2100, 2, 29, 12, 0, 0}), false},
      {PackDateTime({2023, 2, 29, 12, 0, 0}), false},
      {PackDateTime({2024, 4, 31, 12, 0, 0}), false},
      {PackDateTime({2024, 13, 1, 12, 0, 0}), false},
      {PackDateTime({2024, 1, 0, 12, 0, 0}), false},
      {PackDateTime({2024, 1, 1, 24, 0, 0}), false},
      {PackDateTime({2024, 1, 1, 23, 60, 0}), false},
      {PackDateTime({2024, 1, 1, 23, 59, 60}), false},
      {0, false},
      {0xFF9FFFFFu, false},  // 31.12.2107 31:63:62
      {0xFFFFFFFFu, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.packed);
    EXPECT_EQ(IsRealDateTime(c.packed), c.real);
  }
}

// As file times read: clamped to the years a packed time holds.
TEST(PackedDateTimeTest, LocalTimesOfTheClockArePackedAsFileTimesRead) {
  EXPECT_EQ(PackedLocalTime(-100), PackDateTime({1980, 1, 1, 0, 0, 0}));
  // 200 years of 366 days after 1970 lie well beyond 2107, so the upper limit applies.
  EXPECT_EQ(PackedLocalTime(std::int64_t{200} * 366 * 86400), PackDateTime({2107, 12, 31, 23, 59, 58}));
  const PackedTime now = PackedLocalTimeFromNow(0);
  EXPECT_TRUE(IsRealDateTime(now));
  EXPECT_LT(now, PackedLocalTimeFromNow(3 * 86400));
  EXPECT_GT(now, PackedLocalTimeFromNow(-3 * 86400));
}

TEST(LocalNowTest, GivesAPlausibleLocalTime) {
  const DateTime now = LocalNow();
  EXPECT_GE(now.year, 2024);
  EXPECT_GE(now.month, 1);
  EXPECT_LE(now.month, 12);
  EXPECT_GE(now.day, 1);
  EXPECT_LE(now.day, 31);
  EXPECT_LE(now.hour, 23);
  EXPECT_LE(now.minute, 59);
  // 60 is allowed for a leap second.
  EXPECT_LE(now.second, 60);
}

}  // namespace
}  // namespace kob::platform
