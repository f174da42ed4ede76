/*
 * Keeps a model of the current output line in cells_ and cursor_, which writing and cursor moves
 * both update. For a terminal the same steps are also sent out at once, while other targets
 * receive only the finished model when the line ends. Ending a line resets the model, so the next
 * write starts a fresh one. All bytes leave through one routine, which turns errno into the
 * program's error numbers.
 */
#include "platform/console.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "platform/error_number.h"

namespace kob::platform {
namespace {

std::size_t Utf8Length(unsigned char lead) {
  if (lead < 0xC0) return 1;  // ASCII, or a stray continuation byte
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

}  // namespace

Screen::Screen(int fd, bool is_terminal, std::string line_prefix)
    : fd_(fd), is_terminal_(is_terminal), line_prefix_(std::move(line_prefix)) {}

Screen& Screen::Standard() {
  static Screen screen(STDOUT_FILENO, isatty(STDOUT_FILENO) == 1);
  return screen;
}

Screen& Screen::Errors() {
  static Screen screen(STDERR_FILENO, isatty(STDERR_FILENO) == 1,
                       IsJournalStream(STDERR_FILENO) ? kJournalErrorPrefix : "");
  return screen;
}

int Screen::Emit(std::string_view bytes) {
  std::size_t done = 0;
  // write() may accept only part of the bytes, so the loop continues from the first unsent one; an
  // interrupted call is repeated and is no error.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return ErrorNumberFromErrno(errno, IoKind::kWrite);
    }
    done += static_cast<std::size_t>(n);
  }
  return kOk;
}

// On a terminal the prefix goes out when the line begins; elsewhere the
// whole line goes out at its end.
int Screen::StartLine() {
  const bool starts = !line_open_;
  line_open_ = true;
  return starts && is_terminal_ && !line_prefix_.empty() ? Emit(line_prefix_) : kOk;
}

int Screen::Write(std::string_view text) {
  if (const int rc = StartLine(); rc != kOk) return rc;
  for (std::size_t i = 0; i < text.size();) {
    // The minimum keeps a sequence cut off at the end of the text from reaching past it.
    const std::size_t n = std::min(Utf8Length(static_cast<unsigned char>(text[i])), text.size() - i);
    // A cursor beyond the stored cells leaves a gap to fill: after a move to column 5 on an empty
    // line, cursor_ is 4 and the vector grows to five cells, the first four blank.
    if (cursor_ >= cells_.size()) cells_.resize(cursor_ + 1, " ");
    cells_[cursor_++] = std::string(text.substr(i, n));
    i += n;
  }
  return is_terminal_ ? Emit(text) : kOk;
}

int Screen::MoveToColumn(int column) {
  if (const int rc = StartLine(); rc != kOk) return rc;
  cursor_ = column > 1 ? static_cast<std::size_t>(column - 1) : 0;
  if (!is_terminal_) return kOk;
  return Emit("\x1b[" + std::to_string(column < 1 ? 1 : column) + "G");
}

int Screen::EndLine() {
  std::string line;
  if (!is_terminal_) {
    line = line_prefix_;
    // Every cell goes out, wherever the cursor stands: "100%", a move to column 1 and then "ok"
    // give "ok0%".
    for (const std::string& cell : cells_) line += cell;
  } else if (!line_open_) {
    line = line_prefix_;
  }
  line += '\n';
  cells_.clear();
  cursor_ = 0;
  line_open_ = false;
  return Emit(line);
}

int Screen::WriteLine(std::string_view text) {
  if (const int rc = Write(text); rc != kOk) return rc;
  return EndLine();
}

bool IsJournalStream(int fd) {
  const char* value = std::getenv("JOURNAL_STREAM");
  if (value == nullptr) return false;
  std::uintmax_t device = 0;
  std::uintmax_t inode = 0;
  char rest = 0;
  // The trailing %c detects extra text: "8:123" converts two values and passes, "8:123x" converts
  // three and is refused.
  if (std::sscanf(value, "%" SCNuMAX ":%" SCNuMAX "%c", &device, &inode, &rest) != 2) return false;
  struct stat st {};
  return fstat(fd, &st) == 0 && static_cast<std::uintmax_t>(st.st_dev) == device &&
         static_cast<std::uintmax_t>(st.st_ino) == inode;
}

}  // namespace kob::platform
