// Day arithmetic of the MAKE run. The numbering is stored in KOB.DAT, so it
// is part of the file format: day 0 is 18 September 1949, and 1 January 1860
// is day -32767.
#pragma once

#include <cstdint>

namespace kob::frame {

// The day number of a proleptic Gregorian date; consecutive dates differ by
// 1. The input is not validated: 31 February gives what the formula gives.
std::int32_t DayNumber(int year, int month, int day);

// The day of the year, 1 to 366.
int DayOfYear(int year, int month, int day);

struct CalendarDate {
  int year = 0;
  int month = 0;
  int day = 0;
};

// The date whose DayNumber is `day_number`.
CalendarDate DateOfDayNumber(std::int32_t day_number);

}  // namespace kob::frame
