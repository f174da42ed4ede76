/*
 * Turns an error number into its German text and builds the run-time error report from it, once as
 * a single line and once as a list of screen lines. Both forms take the number part from
 * ErrorNumberText, which gets its text through ErrorText, and the address part from AddressLine,
 * so a change to one of these helpers shows in both. The table is constant and nothing else is
 * shared, so the calls need no order.
 */
#include "frame/error_text.h"

#include "frame/text.h"
#include "frame/version.h"

namespace kob::frame {
namespace {

// Static storage keeps the span and the text pointers handed out valid for the whole run. Keep the
// numbers ascending and unique: callers of ErrorTexts are promised the order, and the lookup stops
// at the first match.
constexpr ErrorTextEntry kErrorTexts[] = {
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

// Upper half first, then lower: 0x12340056 is written as HexWord(0x1234) followed by
// HexWord(0x0056). The leading blanks separate it from the text in the one-line form and indent it
// on the screen.
std::string AddressLine(std::uint32_t address) {
  return "   ErrorAddr: " + HexWord(static_cast<std::uint16_t>(address >> 16)) +
         HexWord(static_cast<std::uint16_t>(address & 0xFFFF));
}

}  // namespace

std::span<const ErrorTextEntry> ErrorTexts() { return kErrorTexts; }

std::string ErrorText(std::uint8_t number) {
  // A linear search; a number in a gap, such as 13, falls through to the fallback text.
  for (const ErrorTextEntry& entry : kErrorTexts) {
    if (entry.number == number) return entry.text;
  }
  return "Unbekannter Fehler #" + std::to_string(number);
}

std::string ErrorNumberText(int number) {
  std::string text = "#";
  // Only the lookup is cut to 8 bits: 261 gives "#261: " with the text of 5, and -1 looks up 255,
  // which has none.
  return text.append(NumToStr(number))
      .append(": ")
      .append(ErrorText(static_cast<std::uint8_t>(number & 0xFF)));
}

std::string RuntimeErrorLine(int number, std::uint32_t address, const std::string& path) {
  std::string line = "Fehler: " + ErrorNumberText(number) + AddressLine(address);
  if (!path.empty()) line += "   Datei: " + path;
  return line;
}

std::vector<std::string> RuntimeErrorScreenLines(int number, std::uint32_t address, const std::string& path) {
  std::vector<std::string> lines = {
      "Runtime error:",
      "  Programversion: KOB " + VersionText() + " für " + PlatformTag,
      "  Error:          " + ErrorNumberText(number),
      AddressLine(address),
  };
  // Added last, so that the four fixed lines keep their positions with or without a path.
  if (!path.empty()) lines.push_back("  Datei:          " + path);
  return lines;
}

}  // namespace kob::frame
