/*
 * Pins down the text helpers by tables of input and expected output: number conversion in both
 * directions, upper-casing, hexadecimal output, cutting, padding, and the building of names, paths
 * and dates. The helpers work on bytes that may be UTF-8 or code page 850, so several cases check
 * that bytes outside ASCII come through unchanged. Widths are minimums for padding, whereas the
 * character limit of CutToCharacters is a maximum.
 */
#include "frame/text.h"

#include <gtest/gtest.h>

namespace kob::frame {
namespace {

TEST(NumToStrTest, PadsTheWholeTextWithZerosAndNeverCuts) {
  struct Case {
    std::int32_t value;
    int width;
    const char* text;
  };
  // Zeros go in front of the finished text, sign included: -5 at width 3 is "-5" with one zero
  // before it, hence "0-5". The smallest value is written as a subtraction because 2147483648 does
  // not fit an int literal.
  const Case cases[] = {
      {7, 2, "07"},
      {123, 2, "123"},
      {0, 0, "0"},
      {2024, 4, "2024"},
      {-5, 3, "0-5"},
      {42, 3, "042"},
      {366, 3, "366"},
      {-2147483647 - 1, 0, "-2147483648"},
      {2147483647, 0, "2147483647"},
      {5, 1, "5"},
      {0, 2, "00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.value << " width " << c.width);
    EXPECT_EQ(NumToStr(c.value, c.width), c.text);
  }
}

TEST(StrToNumTest, ParsesDecimalAndHexadecimalNumbers) {
  struct Case {
    const char* text;
    std::int32_t value;
  };
  // Hexadecimal digits fill all 32 bits and are read as two's complement, so $FFFFFFFF is -1 and
  // $80000000 the smallest value. Decimal numbers reach down only to -2147483647.
  const Case cases[] = {
      {"12", 12},
      {"  12", 12},
      {"+7", 7},
      {"-7", -7},
      {"0", 0},
      {"007", 7},
      {"$1F", 31},
      {"$1f", 31},
      {"-$10", -16},
      {"+$a", 10},
      {"$FFFFFFFF", -1},
      {"$7FFFFFFF", 2147483647},
      {"$80000000", -2147483647 - 1},
      {"$000000001", 1},  // leading zeros are not significant digits
      {"2147483647", 2147483647},
      {"-2147483647", -2147483647},
      {"000000000002147483647", 2147483647},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << '"' << c.text << '"');
    EXPECT_EQ(StrToNum(c.text), c.value);
  }
}

TEST(StrToNumTest, GivesZeroForAnythingThatIsNotANumber) {
  // Leading blanks are accepted, but trailing blanks and a leading tab are not. -2147483648 gives
  // 0 although the type could hold it, and $100000000 needs a 33rd bit. A caller cannot tell these
  // results from a real "0".
  const char* const texts[] = {
      "",
      "   ",
      "+",
      "-",
      "$",
      "-$",
      "+-1",
      "12 ",
      " 12 ",
      "1e3",
      "12a",
      "- 5",
      "\t5",
      "$1G",
      "$ 1",
      "0x10",
      "2147483648",
      "-2147483648",
      "99999999999999999999",
      "$100000000",
      "$FFFFFFFFF",
      "1,5",
      "1.5",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(::testing::Message() << '"' << text << '"');
    EXPECT_EQ(StrToNum(text), 0);
  }
}

TEST(UpperStrTest, UpperCasesOnlyAsciiLetters) {
  EXPECT_EQ(UpperStr("Müller-Lüdenscheidt straße 7"), "MüLLER-LüDENSCHEIDT STRAßE 7");
  // The four signs are the direct neighbours of A, Z, a and z in ASCII, so a range that is off by
  // one would change them.
  EXPECT_EQ(UpperStr("az AZ @[`{"), "AZ AZ @[`{");
  const std::string cp850 = "\x84\x94\x81\xE1x";  // ä ö ü ß in code page 850
  EXPECT_EQ(UpperStr(cp850), "\x84\x94\x81\xE1X");
  EXPECT_EQ(UpperStr(""), "");
}

TEST(HexTest, WritesCapitalDigits) {
  EXPECT_EQ(HexByte(0x00), "00");
  EXPECT_EQ(HexByte(0x0A), "0A");
  EXPECT_EQ(HexByte(0xF1), "F1");
  EXPECT_EQ(HexByte(0xFF), "FF");
  EXPECT_EQ(HexWord(0x00A0), "00A0");
  EXPECT_EQ(HexWord(0xBEEF), "BEEF");
  EXPECT_EQ(HexWord(0x1234), "1234");
}

TEST(VisibleNameTest, ShowsControlCharactersAsHex) {
  EXPECT_EQ(VisibleName("FILES.BBS"), "FILES.BBS");
  // The explicit length of 6 takes the closing zero byte into the string; without it the text
  // would end before that byte.
  EXPECT_EQ(VisibleName(std::string("a\nb\r\x7F\0", 6)), "a<0A>b<0D><7F><00>");
  EXPECT_EQ(VisibleName("f\x81r"), "f\x81r") << "code page 850 bytes stay";
}

TEST(CutToCharactersTest, CountsUtf8SequencesAsOneCharacter) {
  struct Case {
    std::string text;
    std::size_t max_chars;
    std::string cut;
  };
  // A valid sequence counts as one character whatever its length and is kept whole or dropped
  // whole. Where a sequence is broken, counting falls back to bytes: E2 96 before "yz" uses up a
  // limit of 2 by itself.
  const Case cases[] = {
      {"abcdef", 3, "abc"},
      {"abc", 3, "abc"},
      {"abc", 10, "abc"},
      {"", 5, ""},
      {"abc", 0, ""},
      {"für", 2, "fü"},  // two-byte ü stays whole
      {"fü", 1, "f"},    // never half a sequence
      {"a█b", 2, "a█"},  // three bytes
      {"a😀b", 2, "a😀"},  // four bytes
      {"Größe", 4, "Größ"},
      {"\x84\x94\x81", 2, "\x84\x94"},  // bytes that are not UTF-8 count one each
      {"a\xC3", 2, "a\xC3"},            // a sequence cut off at the end
      {"\xC3x", 1, "\xC3"},             // a lead byte without its continuation
      {"\xE2\x96yz", 2, "\xE2\x96"},    // an incomplete sequence: one byte each
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << '"' << c.text << "\" to " << c.max_chars);
    EXPECT_EQ(CutToCharacters(c.text, c.max_chars), c.cut);
  }
}

TEST(CutToCharactersTest, CutsALongTextOfUmlautsAtCharacterCount) {
  std::string text;
  // Each umlaut takes two bytes, so 255 characters are 510 bytes, while a cut at 255 bytes would
  // end in the middle of one.
  for (int i = 0; i < 300; ++i) text += "ä";
  const std::string cut = CutToCharacters(text, 255);
  EXPECT_EQ(cut.size(), 510u);
  EXPECT_EQ(cut, text.substr(0, 510));
}

TEST(WithExtensionTest, ReplacesEverythingAfterTheFirstDot) {
  EXPECT_EQ(WithExtension("FILES.LST", "KOB"), "FILES.KOB");
  EXPECT_EQ(WithExtension("FILES.BBS", "ZIP"), "FILES.ZIP");
  EXPECT_EQ(WithExtension("A.B.C", "KOB"), "A.KOB");
  // Without a dot the extension takes the place of the whole name.
  EXPECT_EQ(WithExtension("FILES", "KOB"), "KOB");
  EXPECT_EQ(WithExtension("FILES.", "KOB"), "FILES.KOB");
  // A leading dot counts as the first dot, so nothing but the dot is kept.
  EXPECT_EQ(WithExtension(".profile", "KOB"), ".KOB");
}

TEST(JoinPathTest, JoinsWithOneSlash) {
  EXPECT_EQ(JoinPath("/srv/in", "QX123456.042"), "/srv/in/QX123456.042");
  EXPECT_EQ(JoinPath(".", "KOB.MSG"), "./KOB.MSG");
  // The slash is added even to an empty directory, so the result is a path from the root and not a
  // relative one.
  EXPECT_EQ(JoinPath("", "KOB.CFG"), "/KOB.CFG");
  EXPECT_EQ(JoinPath("in", ""), "in/");
}

TEST(PadTest, FillsWithBlanksAndNeverCuts) {
  EXPECT_EQ(PadLeft("7", 4), "   7");
  EXPECT_EQ(PadRight("7", 4), "7   ");
  EXPECT_EQ(PadLeft("FILES.BBS", 12), "   FILES.BBS");
  // Thirteen characters in a field of twelve stay complete, so a caller's column can grow wider
  // than asked.
  EXPECT_EQ(PadLeft("ABCDEFGHIJKLM", 12), "ABCDEFGHIJKLM");
  EXPECT_EQ(PadRight("ABCDEFGHIJKLM", 12), "ABCDEFGHIJKLM");
  EXPECT_EQ(PadLeft("", 0), "");
}

TEST(DateTimeTextTest, PadsEveryField) {
  const platform::DateTime t{2001, 2, 1, 7, 4, 9};
  EXPECT_EQ(DateText(t), "01.02.2001");
  EXPECT_EQ(TimeText(t), "07:04:09");
  EXPECT_EQ(DateText({2107, 12, 31, 23, 59, 58}), "31.12.2107");
}

}  // namespace
}  // namespace kob::frame
