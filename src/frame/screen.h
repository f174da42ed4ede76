// The program's screen output: its lines and displays on standard output,
// its error lines on standard error. Every write that fails is an I/O error
// and ends the run through the run-time error report.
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

// Ends the current line if one is open; does nothing otherwise.
void ScreenEndOpenLine();

// Writes `text` as an error line on standard error. A line still open on
// standard output (an in-place display) is ended first, in its final state,
// so that on a terminal the error stands on a line of its own after it.
void ScreenErrorLine(std::string_view text);

}  // namespace kob::frame
