/*
 * Converts between calendar fields, packed 32-bit values and the system clock's local time.
 * PackDateTime and UnpackDateTime only shift bits; IsRealDateTime judges the unpacked fields, and
 * PackedLocalTime clamps the year before packing.
 */
#include "platform/date_time.h"

#include <ctime>

namespace kob::platform {

PackedTime PackDateTime(const DateTime& t) {
  // For 15 March 2024 this is 44 * 512 + 3 * 32 + 15 = 22639. A time of 13:45:31 gives 28079
  // below, its 31 seconds stored as 15 and unpacked as 30.
  const auto date = static_cast<PackedTime>(((t.year - 1980) << 9) | (t.month << 5) | t.day);
  const auto time = static_cast<PackedTime>((t.hour << 11) | (t.minute << 5) | (t.second / 2));
  return (date << 16) | (time & 0xFFFF);
}

DateTime UnpackDateTime(PackedTime packed) {
  DateTime t;
  t.second = static_cast<int>(packed & 0x1F) * 2;
  t.minute = static_cast<int>((packed >> 5) & 0x3F);
  t.hour = static_cast<int>((packed >> 11) & 0x1F);
  t.day = static_cast<int>((packed >> 16) & 0x1F);
  t.month = static_cast<int>((packed >> 21) & 0x0F);
  t.year = 1980 + static_cast<int>((packed >> 25) & 0x7F);
  return t;
}

DateTime LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

bool IsRealDateTime(PackedTime packed) {
  const DateTime t = UnpackDateTime(packed);
  // Five bits of seconds reach 31, so doubled values of 60 and 62 can occur and are refused.
  if (t.month < 1 || t.month > 12 || t.hour > 23 || t.minute > 59 || t.second > 58) return false;
  const bool leap = (t.year % 4 == 0 && t.year % 100 != 0) || t.year % 400 == 0;
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // February gets its 29th day in 2000 but not in 2100.
  const int days = kDays[t.month - 1] + (t.month == 2 && leap ? 1 : 0);
  return t.day >= 1 && t.day <= days;
}

PackedTime PackedLocalTime(std::int64_t seconds) {
  const auto time = static_cast<std::time_t>(seconds);
  std::tm tm{};
  if (localtime_r(&time, &tm) == nullptr) return PackDateTime(DateTime{});
  const int year = tm.tm_year + 1900;
  if (year < 1980) return PackDateTime(DateTime{1980, 1, 1, 0, 0, 0});
  // The year has seven bits: 2108 would need 128, which is shifted out and would read as 1980.
  if (year > 2107) return PackDateTime(DateTime{2107, 12, 31, 23, 59, 58});
  return PackDateTime(DateTime{year, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec});
}

PackedTime PackedLocalTimeFromNow(std::int64_t seconds_ahead) {
  return PackedLocalTime(static_cast<std::int64_t>(std::time(nullptr)) + seconds_ahead);
}

}  // namespace kob::platform
