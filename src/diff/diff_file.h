// The diff file: the one definition of its bytes and names, shared by the
// MAKE run that writes it and the update run that reads it.
//
// A diff file is a 41-byte DiffHeader followed by the body. All integers are
// little-endian; text is the list's raw bytes, never converted.
//
//   DiffHeader (41 bytes, no padding)
//     offset  size  field
//          0     1  ID length, 3
//          1     3  ID, "KOB"
//          4     2  DiffVersion major, 1        (u16)
//          6     2  DiffVersion minor, 60       (u16)
//          8     2  HeaderSize, 41: where the body begins  (u16)
//         10     1  Name length, 0 to 12; more is a damaged header
//         11    12  Name: the list's file name; zero bytes after it
//         23     4  OTime: file time of the list version the diff was made
//                   from; 0 in a complete diff  (packed date-time)
//         27     4  NTime: file time of the version it produces
//         31     4  NSize: size of that version in bytes  (s32)
//         35     2  ProgVersion major, 1        (u16)
//         37     2  ProgVersion minor, 73       (u16)
//         39     2  Platform: 1 DOS, 2 OS/2; this program writes 2  (u16)
//
//   Complete diff (OTime = 0): body = the whole list, byte for byte.
//
//   Change diff (OTime != 0): body = DiffBlock records, each
//          0     4  Copy:   bytes taken unchanged from the old list  (s32)
//          4     4  Skip:   bytes of the old list passed over        (s32)
//          8     4  Insert: bytes of new text that follow            (s32)
//         12  Insert  the inserted lines, each ended by CR LF
//     kind by S = Copy + Skip + Insert:
//       S > 0   change block
//       S = 0   end record (0, 0, 0): the rest of the old list follows
//               unchanged; the body ends
//       S = -1  tail record (0, 0, -1): the rest of the old list is dropped;
//               the rest of the diff file but its last 12 bytes (an end
//               record) is the new text; the body ends
//       S < -1  the body ends; nothing more is appended
//     body = { change block } end record
//          | { change block } [ (run, 0, 0) ] tail record { line CR LF } end record
//
// Names: a diff is "QX" + ADRESSE + "." + the day of the year in three digits
// (QX123456.042); its archive "QX" + ADRESSE + "." + the archiver letter + the
// last two digits of the day (QX123456.Z42).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/date_time.h"

namespace kob::diff {

inline constexpr std::size_t kHeaderSize = 41;
inline constexpr std::size_t kBlockSize = 12;
inline constexpr std::size_t kNameCapacity = 12;
inline constexpr std::uint16_t kDiffVersionMajor = 1;
inline constexpr std::uint16_t kDiffVersionMinor = 60;
inline constexpr std::uint16_t kPlatformDos = 1;
inline constexpr std::uint16_t kPlatformOs2 = 2;

struct DiffHeader {
  std::uint8_t IdLength = 3;
  std::string ID = "KOB";  // the stored characters, at most 3
  std::uint16_t DiffVersionMajor = kDiffVersionMajor;
  std::uint16_t DiffVersionMinor = kDiffVersionMinor;
  std::uint16_t HeaderSize = kHeaderSize;
  std::string Name;  // at most 12 characters
  // The Name's length byte as read (DecodeHeader); one above 12 marks a
  // damaged header. EncodeHeader writes the length of Name instead.
  std::uint8_t NameLength = 0;
  platform::PackedTime OTime = 0;
  platform::PackedTime NTime = 0;
  std::int32_t NSize = 0;
  std::uint16_t ProgVersionMajor = 0;
  std::uint16_t ProgVersionMinor = 0;
  std::uint16_t Platform = kPlatformOs2;

  // True when the ID is the length-prefixed string "KOB".
  bool HasDiffId() const { return IdLength == 3 && ID == "KOB"; }
  bool IsComplete() const { return OTime == 0; }
};

using HeaderBytes = std::array<std::uint8_t, kHeaderSize>;

// The header this program writes for the list `name` of `size` bytes: ID,
// version 1.60, HeaderSize 41, Name cut to 12 characters, times 0, program
// version 1.73, platform 2.
DiffHeader NewDiffHeader(const std::string& name, std::int32_t size);

HeaderBytes EncodeHeader(const DiffHeader& header);
DiffHeader DecodeHeader(const HeaderBytes& bytes);

struct DiffBlock {
  std::int32_t Copy = 0;
  std::int32_t Skip = 0;
  std::int32_t Insert = 0;

  std::int64_t Sum() const { return std::int64_t{Copy} + Skip + Insert; }
  bool operator==(const DiffBlock&) const = default;
};

inline constexpr DiffBlock kEndRecord{0, 0, 0};
inline constexpr DiffBlock kTailRecord{0, 0, -1};

using BlockBytes = std::array<std::uint8_t, kBlockSize>;

BlockBytes EncodeBlock(const DiffBlock& block);
DiffBlock DecodeBlock(const BlockBytes& bytes);

// The layout of a diff's and an archive's name: 12 characters, of which the
// first 8 (frame::kSeriesLetters "QX" + ADRESSE) are the series prefix and
// the 10th (index 9) is the archiver letter of an archive.
inline constexpr std::size_t kDiffNameLength = 12;
inline constexpr std::size_t kSeriesLettersLength = 2;
inline constexpr std::size_t kSeriesPrefixLength = 8;
inline constexpr std::size_t kArchiverLetterAt = 9;

// "QX" + adresse + "." + day_ext (three digits).
std::string DiffName(const std::string& adresse, const std::string& day_ext);

// "QX" + adresse + "." + letter + the last two characters of day_ext.
std::string PackedDiffName(const std::string& adresse, char letter, const std::string& day_ext);

// The series prefix of ADRESSE `adresse`: "QX" + adresse (QX123456).
std::string SeriesPrefixOf(const std::string& adresse);

// The series prefix of a diff's or archive's name: its first 8 characters.
std::string SeriesPrefix(const std::string& name);

// The ADRESSE in a diff's or archive's name: its characters 3 to 8, as they
// are written there.
std::string AdresseOf(const std::string& name);

// True when `name` begins with "QX" in any letter case.
bool HasSeriesLetters(const std::string& name);

// The search mask of every diff and archive in a directory: "QX*.*".
std::string DiffMask();

// The search mask of the archives of the archiver of letter `letter`:
// "QX*." + letter + "*".
std::string ArchiveMask(char letter);

// The name an archive of the unpacked diff `diff_name` has for the archiver
// letter `letter`: QX123456.042 gives QX123456.Z42 for Z.
std::string ArchiveNameOf(const std::string& diff_name, char letter);

// The shape of an unpacked diff's name: 12 characters, characters 3 to 8 and
// 10 to 12 decimal digits. Characters 1, 2 and 9 are not looked at.
bool IsDiffName(const std::string& name);

// What the clean-up of INPATH takes for an unpacked diff, weaker than
// IsDiffName: any 12-character name whose 10th character is no archiver
// letter.
bool HasUnpackedDiffShape(const std::string& name);

// The shape of a packed diff's name: 12 characters, characters 3 to 8 decimal
// digits, character 10 an archiver letter in any case, 11 and 12 digits.
bool IsPackedDiffName(const std::string& name);

// True when a header's Name may be used as a file name in LISTPATH: 1 to 12
// characters, no "/" or "\", not "." or "..", no control characters, not
// beginning with "-", and none of the wildcards "*", "?", "[" and "]", which
// archivers expand in their own arguments. Names come from other systems; any
// other is refused.
bool IsPlainListName(const std::string& name);

}  // namespace kob::diff
