/*
 * Checks the German texts of the run-time error numbers and the reports built from them. ErrorText
 * looks a number from 0 to 255 up in the ErrorTexts table and makes a text with the number in it
 * when there is no entry. RuntimeErrorLine puts number, text and address on one line for the log,
 * while RuntimeErrorScreenLines spreads them over four; both can also name a file.
 */
#include "frame/error_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <set>

namespace kob::frame {
namespace {

// ErrorText answers from its table, and every number without an entry is
// unknown.
TEST(ErrorTextTest, EveryNumberHasItsTextFromTheTableOrIsUnknown) {
  std::map<int, std::string> table;
  for (const ErrorTextEntry& entry : ErrorTexts()) table.emplace(entry.number, entry.text);
  // The counter is an int because a std::uint8_t could never pass 255 and the loop would not end.
  for (int number = 0; number <= 255; ++number) {
    SCOPED_TRACE(number);
    const auto known = table.find(number);
    const std::string expected =
        known != table.end() ? known->second : "Unbekannter Fehler #" + std::to_string(number);
    EXPECT_EQ(ErrorText(static_cast<std::uint8_t>(number)), expected);
  }
}

// Each number once, ascending, inside the groups of the original's numbers,
// each with a text of its own.
TEST(ErrorTextTest, TheTableHoldsEachNumberOnceInItsGroup) {
  struct Group {
    int first, last;
  };
  // Both ends belong to a group. Together the groups have room for 57 numbers and the table has 48
  // entries, so nine numbers inside them stay unknown.
  const Group groups[] = {{0, 0}, {1, 18}, {80, 80}, {100, 106}, {150, 162}, {200, 216}};
  std::set<std::string> texts;
  // Below 0, so that the entry for number 0 passes the strict comparison too.
  int previous = -1;
  for (const ErrorTextEntry& entry : ErrorTexts()) {
    SCOPED_TRACE(static_cast<int>(entry.number));
    EXPECT_GT(entry.number, previous);
    previous = entry.number;
    EXPECT_TRUE(std::any_of(std::begin(groups), std::end(groups), [&](const Group& g) {
      return entry.number >= g.first && entry.number <= g.last;
    }));
    EXPECT_NE(std::string(entry.text), "");
    // The second member of the result is false when the text was already in the set, which catches
    // two numbers sharing a text.
    EXPECT_TRUE(texts.insert(entry.text).second) << entry.text;
  }
  EXPECT_EQ(ErrorTexts().size(), 48u);
}

// The texts of the numbers that a run-time error report of this program
// shows, and the ends of the groups.
TEST(ErrorTextTest, TheReportsNumbersHaveTheirTexts) {
  struct Case {
    std::uint8_t number;
    const char* text;
  };
  const Case cases[] = {
      {0, "Kein Fehler"},
      {2, "Datei nicht gefunden"},
      {3, "Pfad nicht gefunden"},
      {5, "Zugriff auf Datei verweigert"},
      {18, "Keine weiteren Dateien"},
      {80, "Datei existiert bereits"},
      {100, "Lesefehler von Diskette/Platte"},
      {101, "Schreibfehler auf Diskette/Platte"},
      {103, "Datei nicht geöffnet"},
      {106, "Ungültiges numerisches Format"},
      {150, "Diskette ist schreibgeschützt"},
      {162, "Hardware-Fehler"},
      {200, "Division durch Null"},
      {216, "Schutzfehler"},
  };
  for (const Case& c : cases) {
    // Without the cast the trace would print the number as a character.
    SCOPED_TRACE(static_cast<int>(c.number));
    EXPECT_EQ(ErrorText(c.number), c.text);
  }
}

// 7, 153 and 155 lie inside groups; 217 is the first number after the last group.
TEST(ErrorTextTest, GapsInsideTheGroupsAreUnknown) {
  EXPECT_EQ(ErrorText(153), "Unbekannter Fehler #153");
  EXPECT_EQ(ErrorText(155), "Unbekannter Fehler #155");
  EXPECT_EQ(ErrorText(7), "Unbekannter Fehler #7");
  EXPECT_EQ(ErrorText(217), "Unbekannter Fehler #217");
}

// The address is written as eight hexadecimal digits in capitals, filled up with zeros.
TEST(RuntimeErrorLineTest, ShowsNumberTextAndAddress) {
  EXPECT_EQ(RuntimeErrorLine(103, 0x1A2B00C4u), "Fehler: #103: Datei nicht geöffnet   ErrorAddr: 1A2B00C4");
  EXPECT_EQ(RuntimeErrorLine(2, 0), "Fehler: #2: Datei nicht gefunden   ErrorAddr: 00000000");
}

// The number itself is shown whole, only the lookup is cut to eight bits: 258 - 256 = 2, -254 +
// 256 = 2 and -112 + 256 = 144. As 144 has no entry, its text names 144 beside the shown -112.
TEST(RuntimeErrorLineTest, TakesTheTextFromTheLowestEightBits) {
  struct Case {
    int number;
    const char* line;
  };
  const Case cases[] = {
      {153, "Fehler: #153: Unbekannter Fehler #153   ErrorAddr: 0000FFFF"},
      {258, "Fehler: #258: Datei nicht gefunden   ErrorAddr: 0000FFFF"},
      {-112, "Fehler: #-112: Unbekannter Fehler #144   ErrorAddr: 0000FFFF"},
      {-254, "Fehler: #-254: Datei nicht gefunden   ErrorAddr: 0000FFFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(RuntimeErrorLine(c.number, 0xFFFF), c.line);
  }
}

TEST(RuntimeErrorScreenLinesTest, AreTheFourLinesOfTheReport) {
  const std::vector<std::string> expected = {
      "Runtime error:",
      "  Programversion: KOB V1.73 für OS2",
      "  Error:          #103: Datei nicht geöffnet",
      "   ErrorAddr: 00A0BEEF",
  };
  EXPECT_EQ(RuntimeErrorScreenLines(103, 0x00A0BEEFu), expected);
  // Position 2 is the line with the number and its text.
  EXPECT_EQ(RuntimeErrorScreenLines(-112, 0)[2], "  Error:          #-112: Unbekannter Fehler #144");
}

// The file whose operation failed follows the four lines, and ends the log's
// line.
TEST(RuntimeErrorScreenLinesTest, AFifthLineNamesTheFile) {
  // Starting from the report without a file shows that naming one leaves the first four lines
  // unchanged.
  std::vector<std::string> expected = RuntimeErrorScreenLines(5, 0x00A0BEEFu);
  expected.push_back("  Datei:          lists/FILES.BBS");
  EXPECT_EQ(RuntimeErrorScreenLines(5, 0x00A0BEEFu, "lists/FILES.BBS"), expected);
  EXPECT_EQ(RuntimeErrorLine(5, 0x00A0BEEFu, "lists/FILES.BBS"),
            "Fehler: #5: Zugriff auf Datei verweigert   ErrorAddr: 00A0BEEF   Datei: lists/FILES.BBS");
}

}  // namespace
}  // namespace kob::frame
