/*
 * Pins the bytes of the diff header and its records, and the rules by which diff, archive and list
 * names are built and recognised. The golden strings are written out by hand, so a layout change
 * made alike in encoder and decoder still fails, which a round trip alone would miss. The name
 * tests mostly run tables of accepted and refused names through one predicate. Everything works on
 * values in memory; no file is opened.
 */
#include "diff/diff_file.h"

#include <gtest/gtest.h>

#include <string>

namespace kob::diff {
namespace {

std::string AsString(const HeaderBytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
std::string AsString(const BlockBytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The bytes within each time and within the size all differ, so a wrong byte order or two swapped
// fields show up in the golden string.
DiffHeader SampleHeader() {
  DiffHeader header = NewDiffHeader("FILES.BBS", 0x01020304);
  header.OTime = 0x11223344;
  header.NTime = 0x55667788;
  return header;
}

// The length argument is needed because the literal holds zero bytes; without it the string would
// end after five. The literals are split because a hex escape takes in every hex digit that
// follows: joined to the name, \x09 would swallow the F of FILES. The fields add up to 4 + 4 + 2 +
// 13 + 4 + 4 + 4 + 4 + 2 = 41 bytes.
TEST(DiffHeaderTest, EncodesTheGoldenBytes) {
  // clang-format off
  const std::string golden(
      "\x03" "KOB"                           // ID
      "\x01\x00" "\x3c\x00"                  // DiffVersion 1.60
      "\x29\x00"                             // HeaderSize 41
      "\x09" "FILES.BBS" "\x00\x00\x00"      // Name
      "\x44\x33\x22\x11"                     // OTime
      "\x88\x77\x66\x55"                     // NTime
      "\x04\x03\x02\x01"                     // NSize
      "\x01\x00" "\x49\x00"                  // ProgVersion 1.73
      "\x02\x00",                            // Platform OS/2
      kHeaderSize);
  // clang-format on
  EXPECT_EQ(AsString(EncodeHeader(SampleHeader())), golden);
}

TEST(DiffHeaderTest, RoundTripKeepsEveryField) {
  const DiffHeader header = SampleHeader();
  const DiffHeader back = DecodeHeader(EncodeHeader(header));
  EXPECT_TRUE(back.HasDiffId());
  // The sample's size is not 0; a new header of size 0 does count as complete, as the next test
  // checks.
  EXPECT_FALSE(back.IsComplete());
  EXPECT_EQ(back.DiffVersionMajor, kDiffVersionMajor);
  EXPECT_EQ(back.DiffVersionMinor, kDiffVersionMinor);
  EXPECT_EQ(back.HeaderSize, kHeaderSize);
  EXPECT_EQ(back.Name, "FILES.BBS");
  EXPECT_EQ(back.OTime, header.OTime);
  EXPECT_EQ(back.NTime, header.NTime);
  EXPECT_EQ(back.NSize, header.NSize);
  EXPECT_EQ(back.ProgVersionMajor, 1);
  EXPECT_EQ(back.ProgVersionMinor, 73);
  EXPECT_EQ(back.Platform, kPlatformOs2);
}

// Both fields are stored as fe ff ff ff; the size has to come back signed and the time unsigned.
TEST(DiffHeaderTest, NegativeSizeAndHighTimesSurvive) {
  DiffHeader header = NewDiffHeader("A", -2);
  header.OTime = 0xFFFFFFFE;
  const DiffHeader back = DecodeHeader(EncodeHeader(header));
  EXPECT_EQ(back.NSize, -2);
  EXPECT_EQ(back.OTime, 0xFFFFFFFEu);
  EXPECT_TRUE(NewDiffHeader("A", 0).IsComplete());
}

TEST(DiffHeaderTest, LongListNameIsCutTo12) {
  const HeaderBytes bytes = EncodeHeader(NewDiffHeader("VERYLONGNAME.TXT", 0));
  // Offset 10 holds the name's length, behind 4 bytes of ID, 4 of version and 2 of header size.
  // The stored length is the cut one, 12, not the 16 of the name given.
  EXPECT_EQ(bytes[10], 12);
  EXPECT_EQ(DecodeHeader(bytes).Name, "VERYLONGNAME");
}

TEST(DiffHeaderTest, ForeignHeadersDecodeWithinBounds) {
  // Length bytes read from a file can hold up to 255, so the decoder has to limit them itself: 200
  // would run far past the 41 bytes of the header.
  HeaderBytes bytes = EncodeHeader(SampleHeader());
  bytes[0] = 4;     // ID length beyond its capacity
  bytes[10] = 200;  // Name length beyond its capacity
  const DiffHeader header = DecodeHeader(bytes);
  EXPECT_FALSE(header.HasDiffId());
  EXPECT_EQ(header.Name.size(), kNameCapacity);

  // Starts from a fresh encoding, so that only the changed letter, KOC for KOB, can make the ID
  // fail.
  bytes = EncodeHeader(SampleHeader());
  bytes[3] = 'C';
  EXPECT_FALSE(DecodeHeader(bytes).HasDiffId());
}

TEST(DiffBlockTest, EncodesLittleEndianAndRoundTrips) {
  const std::string golden(
      "\x03\x00\x00\x00"
      "\x00\x01\x00\x00"
      "\xff\xff\xff\xff",
      kBlockSize);
  EXPECT_EQ(AsString(EncodeBlock(DiffBlock{3, 256, -1})), golden);
  EXPECT_EQ(AsString(EncodeBlock(kEndRecord)), std::string(kBlockSize, '\0'));
  for (const DiffBlock block : {DiffBlock{3, 3, 3}, kTailRecord, DiffBlock{0x7fffffff, -5, 12}}) {
    const DiffBlock back = DecodeBlock(EncodeBlock(block));
    EXPECT_EQ(back.Copy, block.Copy);
    EXPECT_EQ(back.Skip, block.Skip);
    EXPECT_EQ(back.Insert, block.Insert);
  }
}

// The sum needs more than 32 bits. The last case adds up to 0xFFFFFFFF, which as a 32-bit signed
// value would be -1 and pass for the tail record.
TEST(DiffBlockTest, SumDecidesTheKindWithoutOverflow) {
  EXPECT_EQ(kEndRecord.Sum(), 0);
  EXPECT_EQ(kTailRecord.Sum(), -1);
  EXPECT_EQ((DiffBlock{0x7fffffff, 0x7fffffff, 1}).Sum(), 0xFFFFFFFFll);
}

struct NameCase {
  const char* name;
  bool expected;
};

// The archive letter replaces the first digit of the extension, so that digit is lost: 066 and 366
// would both become A66. The letter's case is kept as given.
TEST(DiffNameTest, BuildsDiffAndArchiveNames) {
  EXPECT_EQ(DiffName("123456", "042"), "QX123456.042");
  EXPECT_EQ(PackedDiffName("123456", 'Z', "042"), "QX123456.Z42");
  EXPECT_EQ(PackedDiffName("123456", 'A', "366"), "QX123456.A66");
  EXPECT_EQ(ArchiveNameOf("QX123456.042", 'Z'), "QX123456.Z42");
  EXPECT_EQ(ArchiveNameOf("QX123456.161", 'a'), "QX123456.a61");
  EXPECT_EQ(SeriesPrefix("QX123456.042"), "QX123456");
  EXPECT_EQ(SeriesPrefixOf("123456"), "QX123456");
}

TEST(DiffNameTest, TheAdresseAndTheSeriesLettersOfAName) {
  EXPECT_EQ(AdresseOf("QX123456.042"), "123456");
  EXPECT_EQ(AdresseOf("qx123456.Z42"), "123456");
  // Two letters in either case are enough here; Qx1.LST passes although it is no diff name.
  const NameCase cases[] = {{"QX123456.042", true},  {"qx123456.042", true}, {"Qx1.LST", true},
                            {"QS123456.042", false}, {"Q", false},           {"", false}};
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HasSeriesLetters(c.name), c.expected);
  }
}

// A mask fixes just the first character of the extension, so it finds more than real archives:
// QX123456.Z4 fits QX*.Z* but IsPackedDiffName refuses it.
TEST(DiffNameTest, SearchMasks) {
  EXPECT_EQ(DiffMask(), "QX*.*");
  EXPECT_EQ(ArchiveMask('Z'), "QX*.Z*");
  EXPECT_EQ(ArchiveMask('A'), "QX*.A*");
}

// The digits and the length decide: six digits from the third character, three at the end, twelve
// characters in all. Neither the series letters nor the dot is checked, as ab123456x042 shows.
TEST(DiffNameTest, DiffNameShape) {
  const NameCase cases[] = {
      {"QX123456.042", true}, {"ab123456x042", true},   {"QX12345A.042", false}, {"QX123456.04A", false},
      {"QX123456.04", false}, {"QX1234567.042", false}, {"QX123456.Z42", false}, {"", false},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsDiffName(c.name), c.expected);
  }
}

TEST(DiffNameTest, PackedDiffNameShape) {
  const NameCase cases[] = {
      {"QX123456.A42", true},  {"QX123456.J42", true},  {"QX123456.L42", true},  {"QX123456.Z42", true},
      {"QX123456.R42", true},  {"QX123456.z42", true},  {"QX123456.X42", false}, {"QX123456.042", false},
      {"QX123456.Z4A", false}, {"QXABCDEF.Z42", false}, {"QX123456.Z4", false},  {"QX123456.Z420", false},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsPackedDiffName(c.name), c.expected);
  }
}

// Looser than IsDiffName, since letters may stand in place of digits on both sides of the dot.
// Names with an archive extension such as Z42 or j42 stay out, as do extensions not three
// characters long.
TEST(DiffNameTest, UnpackedDiffShapeOfTheCleanUp) {
  const NameCase cases[] = {
      {"QX123456.042", true},  {"QXABCDEF.001", true}, {"QX123456.TXT", true},   {"QX123456.Z42", false},
      {"QX123456.j42", false}, {"QX123456.04", false}, {"QX123456.0420", false},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HasUnpackedDiffShape(c.name), c.expected);
  }
}

// A name has 1 to 12 characters and must not act as a path, an option or a wildcard. The byte 0x81
// is allowed but is negative where char is signed, so a plain signed comparison for control
// characters would wrongly refuse it.
TEST(DiffNameTest, PlainListNameShape) {
  const NameCase cases[] = {
      {"FILES.BBS", true}, {"ABCDEFGHIJKL", true},   {"...A", true},       {"F\x81R.BBS", true},
      {"", false},         {"ABCDEFGHIJKLM", false}, {".", false},         {"..", false},
      {"-rf", false},      {"a/b", false},           {"a\\b", false},      {"a\tb", false},
      {"a\x7f", false},    {"*.BBS", false},         {"FILE?.BBS", false}, {"[AB].BBS", false},
      {"A].BBS", false},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsPlainListName(c.name), c.expected);
  }
}

}  // namespace
}  // namespace kob::diff
