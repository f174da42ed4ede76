/*
 * Converts diff headers and records to their stored bytes and back, and builds and tests the names
 * of diffs and their archives. Both directions use one set of header offsets, so the layout is
 * changed in one place. Decoding refuses nothing: it caps the text it copies but keeps the raw
 * length bytes, from which a caller can tell a damaged header. The name functions go by character
 * position, so the shape tests must agree with the builders.
 */
#include "diff/diff_file.h"

#include <algorithm>
#include <string_view>

#include "frame/archivers.h"
#include "frame/coding.h"
#include "frame/program_files.h"
#include "frame/text.h"
#include "frame/version.h"

namespace kob::diff {
namespace {

// Field offsets of the header.
constexpr std::size_t kIdAt = 0;
constexpr std::size_t kDiffVersionAt = 4;
constexpr std::size_t kHeaderSizeAt = 8;
constexpr std::size_t kNameAt = 10;
constexpr std::size_t kOTimeAt = 23;
constexpr std::size_t kNTimeAt = 27;
constexpr std::size_t kNSizeAt = 31;
constexpr std::size_t kProgVersionAt = 35;
constexpr std::size_t kPlatformAt = 39;

// sizeof counts the terminating zero, hence the + 1; the prefix lengths and positions in names
// rest on these two letters.
static_assert(sizeof(frame::kSeriesLetters) == kSeriesLettersLength + 1);

using frame::DecodeFixed16;
using frame::DecodeFixed32;
using frame::PutFixed16;
using frame::PutFixed32;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// `from` and `to` count characters from 1 and are both included, as in the header's description of
// names. The name must have at least `to` characters, so callers test its size first.
bool DigitsAt(const std::string& name, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i <= to; ++i) {
    if (!IsDigit(name[i - 1])) return false;
  }
  return true;
}

}  // namespace

DiffHeader NewDiffHeader(const std::string& name, std::int32_t size) {
  DiffHeader header;
  // The times stay 0, so the header counts as a complete diff until the caller sets OTime.
  header.Name = name.substr(0, kNameCapacity);
  header.NameLength = static_cast<std::uint8_t>(header.Name.size());
  header.NSize = size;
  header.ProgVersionMajor = frame::ProgramVersion.major;
  header.ProgVersionMinor = frame::ProgramVersion.minor;
  return header;
}

HeaderBytes EncodeHeader(const DiffHeader& header) {
  // Starting from zeros gives a short Name its zero padding: a 9-character name fills offsets 11
  // to 19 and leaves 20 to 22 zero.
  HeaderBytes bytes{};
  const std::size_t id_length = std::min<std::size_t>(header.ID.size(), 3);
  bytes[kIdAt] = header.IdLength;
  std::copy_n(header.ID.begin(), id_length, bytes.begin() + kIdAt + 1);
  PutFixed16(&bytes[kDiffVersionAt], header.DiffVersionMajor);
  PutFixed16(&bytes[kDiffVersionAt + 2], header.DiffVersionMinor);
  PutFixed16(&bytes[kHeaderSizeAt], header.HeaderSize);
  const std::size_t name_length = std::min(header.Name.size(), kNameCapacity);
  bytes[kNameAt] = static_cast<std::uint8_t>(name_length);
  std::copy_n(header.Name.begin(), name_length, bytes.begin() + kNameAt + 1);
  PutFixed32(&bytes[kOTimeAt], header.OTime);
  PutFixed32(&bytes[kNTimeAt], header.NTime);
  PutFixed32(&bytes[kNSizeAt], static_cast<std::uint32_t>(header.NSize));
  PutFixed16(&bytes[kProgVersionAt], header.ProgVersionMajor);
  PutFixed16(&bytes[kProgVersionAt + 2], header.ProgVersionMinor);
  PutFixed16(&bytes[kPlatformAt], header.Platform);
  return bytes;
}

DiffHeader DecodeHeader(const HeaderBytes& bytes) {
  DiffHeader header;
  header.IdLength = bytes[kIdAt];
  // Only three characters are stored, whatever the length byte says. IdLength keeps the raw value,
  // so a length of 200 before "KOB" still fails HasDiffId.
  header.ID.assign(reinterpret_cast<const char*>(&bytes[kIdAt + 1]),
                   std::min<std::size_t>(header.IdLength, 3));
  header.DiffVersionMajor = DecodeFixed16(&bytes[kDiffVersionAt]);
  header.DiffVersionMinor = DecodeFixed16(&bytes[kDiffVersionAt + 2]);
  header.HeaderSize = DecodeFixed16(&bytes[kHeaderSizeAt]);
  header.NameLength = bytes[kNameAt];
  // A length byte of 13 yields 12 characters here, while NameLength stays 13 and marks the damage.
  header.Name.assign(reinterpret_cast<const char*>(&bytes[kNameAt + 1]),
                     std::min<std::size_t>(header.NameLength, kNameCapacity));
  header.OTime = DecodeFixed32(&bytes[kOTimeAt]);
  header.NTime = DecodeFixed32(&bytes[kNTimeAt]);
  header.NSize = static_cast<std::int32_t>(DecodeFixed32(&bytes[kNSizeAt]));
  header.ProgVersionMajor = DecodeFixed16(&bytes[kProgVersionAt]);
  header.ProgVersionMinor = DecodeFixed16(&bytes[kProgVersionAt + 2]);
  header.Platform = DecodeFixed16(&bytes[kPlatformAt]);
  return header;
}

BlockBytes EncodeBlock(const DiffBlock& block) {
  BlockBytes bytes{};
  // The casts to unsigned keep the bit pattern, so the -1 of a tail record is stored as four 0xFF
  // bytes and DecodeBlock gets -1 back.
  PutFixed32(&bytes[0], static_cast<std::uint32_t>(block.Copy));
  PutFixed32(&bytes[4], static_cast<std::uint32_t>(block.Skip));
  PutFixed32(&bytes[8], static_cast<std::uint32_t>(block.Insert));
  return bytes;
}

DiffBlock DecodeBlock(const BlockBytes& bytes) {
  return DiffBlock{static_cast<std::int32_t>(DecodeFixed32(&bytes[0])),
                   static_cast<std::int32_t>(DecodeFixed32(&bytes[4])),
                   static_cast<std::int32_t>(DecodeFixed32(&bytes[8]))};
}

std::string DiffName(const std::string& adresse, const std::string& day_ext) {
  return SeriesPrefixOf(adresse) + "." + day_ext;
}

std::string PackedDiffName(const std::string& adresse, char letter, const std::string& day_ext) {
  // Day "042" gives "42"; an extension shorter than two characters is taken whole, as the start
  // must not go below 0.
  return SeriesPrefixOf(adresse) + "." + letter +
         day_ext.substr(day_ext.size() >= 2 ? day_ext.size() - 2 : 0);
}

std::string SeriesPrefixOf(const std::string& adresse) { return frame::kSeriesLetters + adresse; }

std::string SeriesPrefix(const std::string& name) { return name.substr(0, kSeriesPrefixLength); }

// The name needs at least two characters, since substr throws for a start beyond the end.
// QX123456.042 gives 123456.
std::string AdresseOf(const std::string& name) { return SeriesPrefix(name).substr(kSeriesLettersLength); }

bool HasSeriesLetters(const std::string& name) {
  return frame::UpperStr(name.substr(0, kSeriesLettersLength)) == frame::kSeriesLetters;
}

std::string DiffMask() { return std::string(frame::kSeriesLetters) + "*.*"; }

std::string ArchiveMask(char letter) { return std::string(frame::kSeriesLetters) + "*." + letter + "*"; }

std::string ArchiveNameOf(const std::string& diff_name, char letter) {
  // The letter replaces the first digit of the day, so days 042 and 142 of one series give the
  // same archive name. A name too short to have that character is returned unchanged.
  std::string name = diff_name;
  if (name.size() > kArchiverLetterAt) name[kArchiverLetterAt] = letter;
  return name;
}

bool IsDiffName(const std::string& name) {
  // The size test comes first because DigitsAt indexes without checking.
  return name.size() == kDiffNameLength && DigitsAt(name, 3, 8) && DigitsAt(name, 10, 12);
}

bool HasUnpackedDiffShape(const std::string& name) {
  return name.size() == kDiffNameLength && frame::ArchiverOfLetter(name[kArchiverLetterAt]) == 0;
}

bool IsPackedDiffName(const std::string& name) {
  // Character 10 must be an archiver letter here where IsDiffName wants a digit; ArchiverOfLetter
  // gives 0 for a character that is none.
  return name.size() == kDiffNameLength && DigitsAt(name, 3, 8) &&
         frame::ArchiverOfLetter(name[kArchiverLetterAt]) != 0 && DigitsAt(name, 11, 12);
}

bool IsPlainListName(const std::string& name) {
  if (name.empty() || name.size() > kNameCapacity) return false;
  if (name == "." || name == ".." || name[0] == '-') return false;
  for (const char c : name) {
    // Where char is signed, bytes from 128 up would be negative and fall under the < 32 test; as
    // unsigned they pass, so names with such letters are accepted.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127 || std::string_view("/\\*?[]").find(c) != std::string_view::npos) {
      return false;
    }
  }
  return true;
}

}  // namespace kob::diff
