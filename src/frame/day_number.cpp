#include "frame/day_number.h"

namespace kob::frame {
namespace {

// Integer division rounding down, also for negative operands.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

}  // namespace

std::int32_t DayNumber(int year, int month, int day) {
  const std::int64_t y = year;
  const std::int64_t m = month;
  std::int64_t count = 365 * y + 31 * (m - 1) + day;
  if (m < 3) {
    count += FloorDiv(y - 1, 4) - FloorDiv(3 * (FloorDiv(y - 1, 100) + 1), 4);
  } else {
    count += -FloorDiv(4 * m + 23, 10) + FloorDiv(y, 4) - FloorDiv(3 * (FloorDiv(y, 100) + 1), 4);
  }
  // 679351 is the count of 1 January 1860, which is day -32767.
  return static_cast<std::int32_t>(count - 712118);
}

int DayOfYear(int year, int month, int day) {
  return static_cast<int>(DayNumber(year, month, day) - DayNumber(year, 1, 1)) + 1;
}

CalendarDate DateOfDayNumber(std::int32_t day_number) {
  // Day 0 is 18 September 1949; start near the year and step to it.
  int year = static_cast<int>(1949 + FloorDiv(day_number, 365));
  while (DayNumber(year, 1, 1) > day_number) --year;
  while (DayNumber(year + 1, 1, 1) <= day_number) ++year;
  int month = 1;
  while (month < 12 && DayNumber(year, month + 1, 1) <= day_number) ++month;
  return {year, month, static_cast<int>(day_number - DayNumber(year, month, 1)) + 1};
}

}  // namespace kob::frame
