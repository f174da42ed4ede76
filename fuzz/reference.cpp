/*
 * Tests a parsed header by its diff flag, its name and its two packed times, with plain range
 * checks that keep no state.
 */
#include "reference.h"

#include <algorithm>
#include <cstdint>

namespace kob::fuzz {

bool IsUsable(const ModelHeader& header) {
  // The packed fields run from the year down to the seconds, so comparing the integers compares
  // the times; an o_time of 0 counts as absent.
  const bool times = IsRealDate(header.n_time) &&
                     (header.o_time == 0 || (IsRealDate(header.o_time) && header.n_time > header.o_time));
  return header.is_diff && header.name_length <= 12 && IsPlainName(header.name) && times;
}

bool IsPlainName(std::string_view name) {
  if (name.empty() || name.size() > 12 || name == "." || name == ".." || name[0] == '-') return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return c == '/' || c == '\\' || c == '*' || c == '?' || c == '[' || c == ']' || byte < 32 || byte == 127;
  });
}

bool IsRealDate(std::uint32_t packed) {
  // For example, 0x585D0000 unpacks to 29 February 2024, 00:00:00, which passes as a leap day.
  const unsigned day = (packed >> 16) & 31;
  const unsigned month = (packed >> 21) & 15;
  const unsigned year = 1980 + (packed >> 25);
  const unsigned hour = (packed >> 11) & 31;
  const unsigned minute = (packed >> 5) & 63;
  const unsigned second = (packed & 31) * 2;
  // This must precede the table lookup, which month 0 or 13 would take out of bounds.
  if (month < 1 || month > 12 || hour > 23 || minute > 59 || second > 58 || day < 1) return false;
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

}  // namespace kob::fuzz
