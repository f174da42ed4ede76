// German texts of the error numbers, and the lines of the run-time error
// report built from them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kob::frame {

// The text of `number`, or "Unbekannter Fehler #" + number for the numbers
// that have none. File-system errors are 1 to 18, run-time I/O errors 100 to
// 106, device errors 150 to 162, program faults 200 to 216.
std::string ErrorText(std::uint8_t number);

// "Fehler: #" + number + ": " + text + "   ErrorAddr: " + 8 hex digits: the
// line for the log and the message file. The text is that of the lowest
// 8 bits of `number`; the number is shown in full.
std::string RuntimeErrorLine(int number, std::uint32_t address);

// The four screen lines of the report.
std::vector<std::string> RuntimeErrorScreenLines(int number, std::uint32_t address);

}  // namespace kob::frame
