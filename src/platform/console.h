// The screen: standard output, with in-place displays.
//
// The program writes lines, and a few displays (a block counter, a progress
// bar) that are redrawn in place by moving the cursor back to a column of the
// current line. On a terminal every write goes out at once and the cursor
// really moves. Anywhere else (a pipe, a file, cron) the line is kept until it
// ends and is then written once, as the terminal would finally have shown it,
// with no control characters.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kob::platform {

class Screen {
 public:
  // A screen writing to the file descriptor `fd`.
  Screen(int fd, bool is_terminal);

  // The process's standard output, whether a terminal or not.
  static Screen& Standard();

  bool is_terminal() const { return is_terminal_; }

  // Writes `text` at the cursor, overwriting what is there; no line end.
  // Text is UTF-8; each character takes one column.
  [[nodiscard]] int Write(std::string_view text);

  // Moves the cursor to `column` (from 1) of the current line.
  [[nodiscard]] int MoveToColumn(int column);

  // Ends the current line.
  [[nodiscard]] int EndLine();

  // Write(text) and EndLine().
  [[nodiscard]] int WriteLine(std::string_view text);

  // True when something has been written since the last line end.
  bool line_open() const { return line_open_; }

 private:
  [[nodiscard]] int Emit(std::string_view bytes);

  int fd_;
  bool is_terminal_;
  bool line_open_ = false;
  std::vector<std::string> cells_;  // one UTF-8 character per column
  std::size_t cursor_ = 0;
};

}  // namespace kob::platform
