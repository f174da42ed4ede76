// Local dates and times, and the packed date-time of file times.
//
// A packed date-time is the 32-bit value of the FAT file system: the date in
// the high 16 bits (bits 16-20 day, 21-24 month, 25-31 year - 1980), the time
// in the low 16 bits (bits 0-4 seconds / 2, 5-10 minutes, 11-15 hours). Diff
// headers carry file times in this form. Its fields run from the year down to
// the seconds, so comparing two values as whole unsigned 32-bit numbers is
// chronological for every date it can hold (1980 to 2107); as signed numbers,
// as the original compared them, the order breaks from 2044 on.
#pragma once

#include <cstdint>

namespace kob::platform {

using PackedTime = std::uint32_t;

struct DateTime {
  int year = 1980;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// Packs the fields as they are (seconds halved, rounded down); the caller
// keeps them in range (years 1980 to 2107).
PackedTime PackDateTime(const DateTime& date_time);

// Unpacks every field, whatever its value: seconds = 2 x bits 0-4.
DateTime UnpackDateTime(PackedTime packed);

// The current local date and time of day.
DateTime LocalNow();

// True when every field of `packed` is in range: a day that its month has,
// months 1 to 12, hours 0 to 23, minutes 0 to 59, seconds 0 to 58 (years are
// 1980 to 2107 whatever the bits). 0 (day and month 0) is no date, nor is
// the largest value, "31.12.2107 31:63:62".
bool IsRealDateTime(PackedTime packed);

// The packed local time of `seconds` since the epoch, as a file time reads:
// seconds halved, times before 1980 read as 1 January 1980 00:00:00, times
// after 2107 as 31 December 2107 23:59:58.
PackedTime PackedLocalTime(std::int64_t seconds);

// PackedLocalTime of the clock `seconds_ahead` seconds from now.
PackedTime PackedLocalTimeFromNow(std::int64_t seconds_ahead);

}  // namespace kob::platform
