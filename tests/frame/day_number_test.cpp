/*
 * Pins down the conversion between calendar dates and a signed day count whose zero is 18
 * September 1949. DayNumber is checked first against fixed values and the Gregorian leap rule,
 * then day by day over a long span. DateOfDayNumber is checked as its inverse, partly with
 * DayNumber supplying the input, so a fault in DayNumber can show up in both groups. DayOfYear is
 * checked alone against fixed values.
 */
#include "frame/day_number.h"

#include <gtest/gtest.h>

namespace kob::frame {
namespace {

TEST(DayNumberTest, MatchesTheReferenceValues) {
  struct Case {
    int year, month, day;
    std::int32_t number;
  };
  // The row for 1980 by hand: 105 days from 18 September 1949 to 1 January 1950, then 30 * 365 + 7
  // leap days = 10957, together 11062. Dates before the zero day are negative, and the last row
  // does not fit a signed 16-bit number.
  const Case cases[] = {
      {1860, 1, 1, -32767}, {1949, 9, 18, 0},      {1980, 1, 1, 11062},
      {1998, 3, 5, 17700},  {2000, 1, 1, 18367},   {2000, 2, 29, 18426},
      {2000, 3, 1, 18427},  {2024, 12, 31, 27498}, {2107, 12, 31, 57812},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.day << "." << c.month << "." << c.year);
    EXPECT_EQ(DayNumber(c.year, c.month, c.day), c.number);
  }
}

TEST(DayNumberTest, LeapYearsFollowTheGregorianRule) {
  EXPECT_EQ(DayNumber(2000, 3, 1) - DayNumber(2000, 2, 28), 2);  // divisible by 400
  EXPECT_EQ(DayNumber(1900, 3, 1) - DayNumber(1900, 2, 28), 1);  // a century year
  EXPECT_EQ(DayNumber(2024, 3, 1) - DayNumber(2024, 2, 28), 2);
  EXPECT_EQ(DayNumber(2023, 3, 1) - DayNumber(2023, 2, 28), 1);
  EXPECT_EQ(DayNumber(2100, 3, 1) - DayNumber(2100, 2, 28), 1);
}

TEST(DayNumberTest, ConsecutiveDatesDifferByOne) {
  // Every day from 1980 to 2107, the range of file times: the next day is
  // the 1st of the next month (or year) exactly when the day after a date
  // does not exist.
  const int days_in_month[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Starting from the day before the loop's first date puts 1 January 1980 under the same check as
  // the rest: 11061 + 1 = 11062.
  std::int32_t previous = DayNumber(1979, 12, 31);
  for (int year = 1980; year <= 2107; ++year) {
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    for (int month = 1; month <= 12; ++month) {
      // February 2000 gets 28 + 1 = 29 days, while February 2100 keeps 28, being divisible by 100
      // but not by 400.
      const int last = days_in_month[month - 1] + (month == 2 && leap ? 1 : 0);
      for (int day = 1; day <= last; ++day) {
        const std::int32_t number = DayNumber(year, month, day);
        ASSERT_EQ(number, previous + 1) << day << "." << month << "." << year;
        previous = number;
      }
    }
  }
}

TEST(DayNumberTest, AnImpossibleDateGivesWhatTheFormulaGives) {
  // The surplus days run on into the next month instead of being rejected: 31 - 28 = 3, hence 3
  // March.
  EXPECT_EQ(DayNumber(2023, 2, 31), DayNumber(2023, 3, 3));
  EXPECT_EQ(DayNumber(2023, 4, 31), DayNumber(2023, 5, 1));
}

TEST(DateOfDayNumberTest, IsTheDateOfTheDayNumber) {
  struct Case {
    std::int32_t day;
    CalendarDate date;
  };
  const Case cases[] = {{0, {1949, 9, 18}},
                        {-32767, {1860, 1, 1}},
                        {DayNumber(2025, 3, 1), {2025, 3, 1}},
                        {DayNumber(2024, 2, 29), {2024, 2, 29}},
                        {DayNumber(2107, 12, 31), {2107, 12, 31}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.day);
    const CalendarDate date = DateOfDayNumber(c.day);
    EXPECT_EQ(date.year, c.date.year);
    EXPECT_EQ(date.month, c.date.month);
    EXPECT_EQ(date.day, c.date.day);
  }
  // Every day of a span with leap years, both ways.
  for (std::int32_t day = DayNumber(1999, 12, 1); day <= DayNumber(2001, 3, 31); ++day) {
    const CalendarDate date = DateOfDayNumber(day);
    // The round trip alone would accept a day such as 32, since DayNumber also takes impossible
    // dates; the range checks after it rule that out.
    ASSERT_EQ(DayNumber(date.year, date.month, date.day), day);
    ASSERT_GE(date.day, 1);
    ASSERT_LE(date.day, 31);
  }
}

TEST(DayOfYearTest, CountsFromOne) {
  struct Case {
    int year, month, day;
    int day_of_year;
  };
  // 11 February is 31 + 11 = 42 in either kind of year; the leap day counts only from 29 February
  // on, so 1 March is 61 or 60.
  const Case cases[] = {
      {2024, 1, 1, 1},     {2023, 2, 11, 42},   {2024, 2, 11, 42},   {2024, 2, 29, 60},
      {2024, 3, 1, 61},    {2023, 3, 1, 60},    {2024, 12, 31, 366}, {2023, 12, 31, 365},
      {2000, 12, 31, 366}, {1900, 12, 31, 365}, {1998, 3, 5, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.day << "." << c.month << "." << c.year);
    EXPECT_EQ(DayOfYear(c.year, c.month, c.day), c.day_of_year);
  }
}

}  // namespace
}  // namespace kob::frame
