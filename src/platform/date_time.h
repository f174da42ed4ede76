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

}  // namespace kob::platform
