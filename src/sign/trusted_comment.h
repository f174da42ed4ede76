// The trusted comment of a published file's signature: what binds the
// signature to one file of one series and one version of its list, so that
// it cannot be moved to another file or day. minisign shows it when it
// checks a file, so it is plain text:
//
//   kob series=QX123456 file=QX123456.Z42 nsize=1234 ntime=2026-12-31T10:22:04
//
// series: the series prefix ("QX" + ADRESSE); file: the published file's
// name (the archive, or the diff when it travels unpacked); nsize and
// ntime: NSize and NTime of the diff's header, NSize in decimal and NTime's
// packed fields as they are (year 1980 to 2107, month 0 to 15, day 0 to 31,
// hour 0 to 31, minute 0 to 63, second 0 to 62), so that every header value
// has exactly one text and reads back to itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/date_time.h"

namespace kob::sign {

struct PublishedFile {
  std::string series;     // "QX" + ADRESSE
  std::string file_name;  // without directory
  std::int32_t nsize = 0;
  platform::PackedTime ntime = 0;
  bool operator==(const PublishedFile&) const = default;
};

// The trusted comment for `file`. Series and file name hold no CR, LF or
// NUL (the names of diffs and archives never do).
std::string TrustedComment(const PublishedFile& file);

// The facts a trusted comment gives; nothing unless `text` is exactly what
// TrustedComment writes for them.
std::optional<PublishedFile> ParseTrustedComment(std::string_view text);

// The name of the signature file that lies beside the published file
// `published_name` ("QX" + ADRESSE + "." + extension): kSignatureLetters in
// place of its first two characters, so QS123456.Z42 beside QX123456.Z42,
// 8.3 like the file itself. Receivers look only for "QX*" names, so none
// takes it for a diff or an archive.
inline constexpr char kSignatureLetters[] = "QS";
std::string SignatureFileName(std::string_view published_name);

// The other way round: the name of the file whose signature file is
// `signature_name`, "QX" (frame::kSeriesLetters) in place of its first two
// characters; nothing unless they are kSignatureLetters in any letter case.
std::optional<std::string> SignedFileName(std::string_view signature_name);

// The search mask of every signature file in a directory: "QS*.*".
std::string SignatureMask();

}  // namespace kob::sign
