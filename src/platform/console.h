// The screen: standard output for the program's lines and displays, standard
// error for its error lines.
//
// The program writes lines, and a few displays (a block counter, a progress
// bar) that are redrawn in place by moving the cursor back to a column of the
// current line. On a terminal every write goes out at once and the cursor
// really moves. Anywhere else (a pipe, a file, cron) the line is kept until it
// ends and is then written once, as the terminal would finally have shown it,
// with no control characters.
//
// Error lines (fatal errors, the run-time error report, diffs and archives
// that were rejected or could not be unpacked) go to standard error, so that a
// caller that discards standard output still sees every failure. When
// standard error is the systemd journal's stream, each error line starts with
// the journal's priority prefix "<3>" (error), which the journal takes off and
// records as the line's priority.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kob::platform {

class Screen {
 public:
  // A screen writing to the file descriptor `fd`; every line it writes
  // starts with `line_prefix`.
  Screen(int fd, bool is_terminal, std::string line_prefix = "");

  // The process's standard output, whether a terminal or not.
  static Screen& Standard();

  // The process's standard error. Its lines carry kJournalErrorPrefix when
  // standard error is the journal stream named by JOURNAL_STREAM (its device
  // and inode number), as systemd sets it for a service.
  static Screen& Errors();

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
  [[nodiscard]] int StartLine();

  int fd_;
  bool is_terminal_;
  std::string line_prefix_;
  bool line_open_ = false;
  std::vector<std::string> cells_;  // one UTF-8 character per column
  std::size_t cursor_ = 0;
};

// The journal's priority prefix of an error line (sd-daemon(3): SD_ERR).
inline constexpr char kJournalErrorPrefix[] = "<3>";

// True when the file descriptor `fd` is the stream that the environment
// variable JOURNAL_STREAM names as "device:inode".
bool IsJournalStream(int fd);

}  // namespace kob::platform
