// German texts of the error numbers, and the lines of the run-time error
// report built from them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kob::frame {

struct ErrorTextEntry {
  std::uint8_t number;
  const char* text;
};

// Every number that has a text, in ascending order: 0 ("Kein Fehler"), the
// file-system errors 1 to 18 and 80, the run-time I/O errors 100 to 106,
// the device errors 150 to 162 and the program faults 200 to 216, each
// group with gaps.
std::span<const ErrorTextEntry> ErrorTexts();

// The text of `number` in ErrorTexts(), or "Unbekannter Fehler #" + number
// for the numbers that have none.
std::string ErrorText(std::uint8_t number);

// "#" + number + ": " + text: the text is that of the lowest 8 bits of
// `number`; the number is shown in full. "#5: Zugriff auf Datei verweigert".
std::string ErrorNumberText(int number);

// "Fehler: " + ErrorNumberText(number) + "   ErrorAddr: " + 8 hex digits:
// the line for the log and the message file; with the `path` of the file
// whose operation failed followed by "   Datei: " + path.
std::string RuntimeErrorLine(int number, std::uint32_t address, const std::string& path = "");

// The four screen lines of the report; with a `path`, a fifth names it:
// "  Datei:          " + path.
std::vector<std::string> RuntimeErrorScreenLines(int number, std::uint32_t address,
                                                 const std::string& path = "");

}  // namespace kob::frame
