/*
 * Turns numbers, dates and bytes into text, parses numbers, and pads, cuts and joins strings. The
 * functions share no changing state and return new values; dates and times are built on NumToStr,
 * and HexWord and VisibleName on HexByte. Letters and digits are told by byte ranges, so the
 * locale has no influence.
 */
#include "frame/text.h"

namespace kob::frame {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string NumToStr(std::int32_t value, int width) {
  std::string text = std::to_string(value);
  // Compared as int, so that a negative width pads nothing; as an unsigned number it would be
  // huge.
  if (static_cast<int>(text.size()) < width) {
    text.insert(0, static_cast<std::size_t>(width) - text.size(), '0');
  }
  return text;
}

std::int32_t StrToNum(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  // One sign at most is stepped over: in "--5" the second "-" is no digit and the result is 0.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size()) return 0;

  std::uint64_t magnitude = 0;
  if (text[i] == '$') {
    ++i;
    if (i >= text.size()) return 0;
    int significant = 0;
    for (; i < text.size(); ++i) {
      const int digit = HexValue(text[i]);
      if (digit < 0) return 0;
      // Leading zeros do not count toward the eight digits: "$0000000001" is 1, but "$100000000"
      // has nine significant digits and gives 0.
      if (magnitude != 0 || digit != 0) ++significant;
      if (significant > 8) return 0;
      magnitude = magnitude * 16 + static_cast<std::uint64_t>(digit);
    }
    const auto pattern = static_cast<std::uint32_t>(magnitude);
    const auto value = static_cast<std::int32_t>(pattern);
    // Negated as an unsigned number, which wraps: "-$1" gives -1, and "-$80000000" gives the same
    // pattern back, where negating the smallest int32 would overflow.
    return negative ? static_cast<std::int32_t>(0u - pattern) : value;
  }
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    magnitude = magnitude * 10 + static_cast<std::uint64_t>(text[i] - '0');
    // Checked after each digit, so the 64-bit magnitude cannot overflow however long the text is.
    // The limit holds for both signs: "-2147483648" gives 0.
    if (magnitude > 2147483647u) return 0;
  }
  const auto value = static_cast<std::int32_t>(magnitude);
  return negative ? -value : value;
}

std::string UpperStr(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

std::string PadLeft(std::string_view text, std::size_t width) {
  std::string padded(text);
  if (padded.size() < width) padded.insert(0, width - padded.size(), ' ');
  return padded;
}

std::string PadRight(std::string_view text, std::size_t width) {
  std::string padded(text);
  if (padded.size() < width) padded.append(width - padded.size(), ' ');
  return padded;
}

std::string DateText(const platform::DateTime& date) {
  return NumToStr(date.day, 2) + "." + NumToStr(date.month, 2) + "." + NumToStr(date.year, 4);
}

std::string TimeText(const platform::DateTime& time) {
  return NumToStr(time.hour, 2) + ":" + NumToStr(time.minute, 2) + ":" + NumToStr(time.second, 2);
}

std::string HexByte(std::uint8_t value) { return {kHexDigits[value >> 4], kHexDigits[value & 0x0F]}; }

std::string VisibleName(std::string_view name) {
  std::string visible;
  for (const char c : name) {
    // As a signed char, a byte from 128 up would be negative and pass for a control character; as
    // unsigned it is kept, and UTF-8 names stay readable.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) {
      visible.append("<").append(HexByte(byte)).append(">");
    } else {
      visible += c;
    }
  }
  return visible;
}

std::string HexWord(std::uint16_t value) {
  return HexByte(static_cast<std::uint8_t>(value >> 8)) + HexByte(static_cast<std::uint8_t>(value & 0xFF));
}

std::string CutToCharacters(std::string_view text, std::size_t max_chars) {
  std::size_t pos = 0;
  for (std::size_t count = 0; pos < text.size() && count < max_chars; ++count) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t length = 1;
    if (lead >= 0xC2 && lead <= 0xDF)
      length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
      length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
      length = 4;
    // Only a complete sequence of continuation bytes counts as one character.
    for (std::size_t k = 1; k < length; ++k) {
      // A broken sequence counts its lead byte alone, and the next round starts at the byte after
      // it: the bytes E2 82 41 count as three characters.
      if (pos + k >= text.size() || (static_cast<unsigned char>(text[pos + k]) & 0xC0) != 0x80) {
        length = 1;
        break;
      }
    }
    pos += length;
  }
  return std::string(text.substr(0, pos));
}

std::string WithExtension(std::string_view name, std::string_view extension) {
  // The first dot counts, not the last: "A.B.C" with "X" gives "A.X". A dot in a directory part
  // would count too.
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return std::string(extension);
  return std::string(name.substr(0, dot + 1)) + std::string(extension);
}

std::string JoinPath(std::string_view directory, std::string_view name) {
  std::string path(directory);
  path += '/';
  path += name;
  return path;
}

}  // namespace kob::frame
