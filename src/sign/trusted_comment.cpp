/*
 * Writes the facts of a PublishedFile as one line of text and reads them back, and maps published
 * names to signature names and back. Parsing ends in a round trip: ParseTrustedComment writes its
 * result again with TrustedComment and compares. The field constants and TimeText thus define the
 * format for both directions.
 */
#include "sign/trusted_comment.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "frame/program_files.h"
#include "frame/text.h"

namespace kob::sign {
namespace {

constexpr std::string_view kSeriesField = "kob series=";
constexpr std::string_view kFileField = " file=";
constexpr std::string_view kSizeField = " nsize=";
constexpr std::string_view kTimeField = " ntime=";
constexpr std::size_t kTimeTextSize = 19;  // yyyy-mm-ddThh:mm:ss

std::string TimeText(platform::PackedTime packed) {
  const platform::DateTime t = platform::UnpackDateTime(packed);
  char text[kTimeTextSize + 1];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  return text;
}

// A number of exactly `text`'s digits (and sign); nothing otherwise.
template <typename Number>
std::optional<Number> ParseNumber(std::string_view text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character outside the number, so the end test catches "12x", and
  // the error an empty or overflowing text. "007" still passes here, as 7.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<platform::PackedTime> ParseTime(std::string_view text) {
  // The fixed length keeps each substr below within the text.
  if (text.size() != kTimeTextSize) return std::nullopt;
  const auto year = ParseNumber<int>(text.substr(0, 4));
  const auto month = ParseNumber<int>(text.substr(5, 2));
  const auto day = ParseNumber<int>(text.substr(8, 2));
  const auto hour = ParseNumber<int>(text.substr(11, 2));
  const auto minute = ParseNumber<int>(text.substr(14, 2));
  const auto second = ParseNumber<int>(text.substr(17, 2));
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  // These are the limits of the packed bit fields, not of the calendar: a 4-bit month goes to 15,
  // and five bits of two-second steps give 31 * 2 = 62.
  if (*year < 1980 || *year > 2107 || *month < 0 || *month > 15 || *day < 0 || *day > 31 || *hour < 0 ||
      *hour > 31 || *minute < 0 || *minute > 63 || *second < 0 || *second > 62) {
    return std::nullopt;
  }
  // The separators, and an odd second, are left to the caller's comparison
  // with the text written for the result.
  return platform::PackDateTime({*year, *month, *day, *hour, *minute, *second});
}

}  // namespace

std::string TrustedComment(const PublishedFile& file) {
  return std::string(kSeriesField) + file.series + std::string(kFileField) + file.file_name +
         std::string(kSizeField) + std::to_string(file.nsize) + std::string(kTimeField) +
         TimeText(file.ntime);
}

std::optional<PublishedFile> ParseTrustedComment(std::string_view text) {
  if (!text.starts_with(kSeriesField)) return std::nullopt;
  const std::size_t file_at = text.find(kFileField);
  // Searching from the end lets a file name contain " nsize=" itself.
  const std::size_t size_at = text.rfind(kSizeField);
  const std::size_t time_at = text.rfind(kTimeField);
  // Fields out of order would make the unsigned lengths below wrap around.
  if (file_at == std::string_view::npos || size_at == std::string_view::npos ||
      time_at == std::string_view::npos || size_at < file_at + kFileField.size() ||
      time_at < size_at + kSizeField.size()) {
    return std::nullopt;
  }
  PublishedFile file;
  // In "kob series=QX123456 file=QX123456.Z42 nsize=1234 ntime=..." the fields are found at 19, 37
  // and 48, so the series has 19 - 11 = 8 characters and the file name 37 - 19 - 6 = 12.
  file.series = std::string(text.substr(kSeriesField.size(), file_at - kSeriesField.size()));
  file.file_name =
      std::string(text.substr(file_at + kFileField.size(), size_at - file_at - kFileField.size()));
  const auto nsize = ParseNumber<std::int32_t>(
      text.substr(size_at + kSizeField.size(), time_at - size_at - kSizeField.size()));
  const auto ntime = ParseTime(text.substr(time_at + kTimeField.size()));
  if (!nsize || !ntime) return std::nullopt;
  file.nsize = *nsize;
  file.ntime = *ntime;
  // One text for each value: no "+", no leading zeros, no odd second.
  if (TrustedComment(file) != text) return std::nullopt;
  return file;
}

std::string SignatureFileName(std::string_view published_name) {
  // The min keeps substr from throwing on a name shorter than two characters: "Q" gives "QS".
  return kSignatureLetters +
         std::string(published_name.substr(std::min<std::size_t>(2, published_name.size())));
}

std::optional<std::string> SignedFileName(std::string_view signature_name) {
  if (frame::UpperStr(signature_name.substr(0, 2)) != kSignatureLetters) return std::nullopt;
  // Only names of two characters or more get past the test above, so substr(2) is in range. The
  // rest keeps its letter case: "qs123456.z42" gives "QX123456.z42".
  return frame::kSeriesLetters + std::string(signature_name.substr(2));
}

std::string SignatureMask() { return std::string(kSignatureLetters) + "*.*"; }

}  // namespace kob::sign
