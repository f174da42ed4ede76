/*
 * Converts between separate date fields and one packed number by shifts and masks, and fills the
 * same fields from the system clock.
 */
#include "platform/date_time.h"

#include <ctime>

namespace kob::platform {

PackedTime PackDateTime(const DateTime& t) {
  const auto date = static_cast<PackedTime>(((t.year - 1980) << 9) | (t.month << 5) | t.day);
  // 13:45:31 gives 26624 + 1440 + 15 = 28079; unpacking returns second 30, since the odd second is
  // lost.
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
  // struct tm counts years from 1900 and months from 0.
  return DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

}  // namespace kob::platform
