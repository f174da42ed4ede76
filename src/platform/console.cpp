#include "platform/console.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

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

Screen::Screen(int fd, bool is_terminal) : fd_(fd), is_terminal_(is_terminal) {}

Screen& Screen::Standard() {
  static Screen screen(STDOUT_FILENO, isatty(STDOUT_FILENO) == 1);
  return screen;
}

int Screen::Emit(std::string_view bytes) {
  std::size_t done = 0;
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

int Screen::Write(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = std::min(Utf8Length(static_cast<unsigned char>(text[i])), text.size() - i);
    if (cursor_ >= cells_.size()) cells_.resize(cursor_ + 1, " ");
    cells_[cursor_++] = std::string(text.substr(i, n));
    i += n;
  }
  line_open_ = true;
  return is_terminal_ ? Emit(text) : kOk;
}

int Screen::MoveToColumn(int column) {
  cursor_ = column > 1 ? static_cast<std::size_t>(column - 1) : 0;
  line_open_ = true;
  if (!is_terminal_) return kOk;
  return Emit("\x1b[" + std::to_string(column < 1 ? 1 : column) + "G");
}

int Screen::EndLine() {
  std::string line;
  if (!is_terminal_) {
    for (const std::string& cell : cells_) line += cell;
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

}  // namespace kob::platform
