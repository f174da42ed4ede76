// The program's screen output. Every write that fails is an I/O error and
// ends the run through the run-time error report.
#pragma once

#include <string_view>

namespace kob::frame {

// Writes `text` and ends the line.
void ScreenLine(std::string_view text);

// Writes `text` at the cursor, without a line end.
void ScreenWrite(std::string_view text);

// Moves the cursor to `column` (from 1) of the current line, for in-place
// displays.
void ScreenColumn(int column);

// Ends the current line.
void ScreenEndLine();

}  // namespace kob::frame
