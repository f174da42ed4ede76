#include "reference.h"

#include <algorithm>

namespace kob::fuzz {
namespace {

std::uint32_t Fixed32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

std::uint16_t Fixed16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

}  // namespace

RawHeader ReadRawHeader(std::string_view diff) {
  RawHeader header;
  if (diff.size() < 41) return header;
  header.complete_header = true;
  const std::size_t length_byte = static_cast<unsigned char>(diff[10]);
  const std::size_t name_length = std::min<std::size_t>(length_byte, 12);
  header.name = std::string(diff.substr(11, name_length));
  header.header_size = Fixed16(diff, 8);
  header.o_time = Fixed32(diff, 23);
  header.n_time = Fixed32(diff, 27);
  header.n_size = Fixed32(diff, 31);
  const bool times = IsRealDate(header.n_time) &&
                     (header.o_time == 0 || (IsRealDate(header.o_time) && header.n_time > header.o_time));
  header.usable = diff.substr(0, 4) == "\x03KOB" && Fixed16(diff, 4) == 1 && Fixed16(diff, 6) == 60 &&
                  length_byte <= 12 && IsPlainName(header.name) && times;
  return header;
}

bool IsPlainName(std::string_view name) {
  if (name.empty() || name.size() > 12 || name == "." || name == ".." || name[0] == '-') return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return c == '/' || c == '\\' || c == '*' || c == '?' || c == '[' || c == ']' || byte < 32 || byte == 127;
  });
}

bool IsRealDate(std::uint32_t packed) {
  const unsigned day = (packed >> 16) & 31;
  const unsigned month = (packed >> 21) & 15;
  const unsigned year = 1980 + (packed >> 25);
  const unsigned hour = (packed >> 11) & 31;
  const unsigned minute = (packed >> 5) & 63;
  const unsigned second = (packed & 31) * 2;
  if (month < 1 || month > 12 || hour > 23 || minute > 59 || second > 58 || day < 1) return false;
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

}  // namespace kob::fuzz
