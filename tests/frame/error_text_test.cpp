#include "frame/error_text.h"

#include <gtest/gtest.h>

#include <map>

namespace kob::frame {
namespace {

const std::map<int, std::string>& KnownTexts() {
  static const std::map<int, std::string> texts = {
      {0, "Kein Fehler"},
      {1, "Ungültiger DOS-Funktionscode"},
      {2, "Datei nicht gefunden"},
      {3, "Pfad nicht gefunden"},
      {4, "Zu viele Dateien geöffnet"},
      {5, "Zugriff auf Datei verweigert"},
      {6, "Ungültiges Datei-Handle"},
      {12, "Ungültiger Zugriffscode"},
      {15, "Ungültiges Laufwerk"},
      {16, "Aktuelles Verzeichnis kann nicht gelöscht werden"},
      {17, "Umbenennen über Laufwerke hinweg nicht erlaubt"},
      {18, "Keine weiteren Dateien"},
      {80, "Datei existiert bereits"},
      {100, "Lesefehler von Diskette/Platte"},
      {101, "Schreibfehler auf Diskette/Platte"},
      {102, "Dateivariable ist keiner Datei zugeordnet"},
      {103, "Datei nicht geöffnet"},
      {104, "Datei nicht für Eingabe geöffnet"},
      {105, "Datei nicht für Ausgabe geöffnet"},
      {106, "Ungültiges numerisches Format"},
      {150, "Diskette ist schreibgeschützt"},
      {151, "Peripheriegerät nicht bekannt/nicht angeschlossen"},
      {152, "Laufwerk nicht bereit"},
      {154, "CRC-Fehler in Daten"},
      {156, "Seek-Fehler auf Diskette/Platte"},
      {157, "Unbekanntes Sektorformat"},
      {158, "Sektor nicht gefunden"},
      {159, "Drucker hat kein Papier"},
      {160, "Fehler beim Schreiben auf Peripheriegerät"},
      {161, "Fehler beim Lesen von einem Peripheriegerät"},
      {162, "Hardware-Fehler"},
      {200, "Division durch Null"},
      {201, "Bereichsüberschreitung"},
      {202, "Stack-Überlauf"},
      {203, "Heap-Überlauf"},
      {204, "Ungültige Zeiger-Operation"},
      {205, "Überlauf bei Gleitkomma-Operation"},
      {206, "Unterlauf bei Gleitkomma-Operation"},
      {207, "Fehler bei Gleitkomma-Operation"},
      {208, "Overlay-Manager nicht installiert"},
      {209, "Lesefehler bei Overlay-Datei"},
      {210, "Objekt nicht initialisiert"},
      {211, "Aufruf einer abstrakten Methode"},
      {212, "Fehler bei Stream-Registrierung"},
      {213, "Collection-Index außerhalb des gültigen Bereichs"},
      {214, "Collection-Überlauf"},
      {215, "Arithmetik-Überlauf"},
      {216, "Schutzfehler"},
  };
  return texts;
}

TEST(ErrorTextTest, EveryNumberHasItsTextOrIsUnknown) {
  for (int number = 0; number <= 255; ++number) {
    SCOPED_TRACE(number);
    const auto known = KnownTexts().find(number);
    const std::string expected =
        known != KnownTexts().end() ? known->second : "Unbekannter Fehler #" + std::to_string(number);
    EXPECT_EQ(ErrorText(static_cast<std::uint8_t>(number)), expected);
  }
}

TEST(ErrorTextTest, GapsInsideTheGroupsAreUnknown) {
  EXPECT_EQ(ErrorText(153), "Unbekannter Fehler #153");
  EXPECT_EQ(ErrorText(155), "Unbekannter Fehler #155");
  EXPECT_EQ(ErrorText(7), "Unbekannter Fehler #7");
  EXPECT_EQ(ErrorText(217), "Unbekannter Fehler #217");
}

TEST(RuntimeErrorLineTest, ShowsNumberTextAndAddress) {
  EXPECT_EQ(RuntimeErrorLine(103, 0x1A2B00C4u), "Fehler: #103: Datei nicht geöffnet   ErrorAddr: 1A2B00C4");
  EXPECT_EQ(RuntimeErrorLine(2, 0), "Fehler: #2: Datei nicht gefunden   ErrorAddr: 00000000");
}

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
  EXPECT_EQ(RuntimeErrorScreenLines(-112, 0)[2], "  Error:          #-112: Unbekannter Fehler #144");
}

// The file whose operation failed follows the four lines, and ends the log's
// line.
TEST(RuntimeErrorScreenLinesTest, AFifthLineNamesTheFile) {
  std::vector<std::string> expected = RuntimeErrorScreenLines(5, 0x00A0BEEFu);
  expected.push_back("  Datei:          lists/FILES.BBS");
  EXPECT_EQ(RuntimeErrorScreenLines(5, 0x00A0BEEFu, "lists/FILES.BBS"), expected);
  EXPECT_EQ(RuntimeErrorLine(5, 0x00A0BEEFu, "lists/FILES.BBS"),
            "Fehler: #5: Zugriff auf Datei verweigert   ErrorAddr: 00A0BEEF   Datei: lists/FILES.BBS");
}

}  // namespace
}  // namespace kob::frame
