/*
 * Passes text to the platform's two screens, standard output and standard error, and hands each
 * result to CheckIo, so callers need not test for failed writes.
 */
#include "frame/screen.h"

#include "frame/errors.h"
#include "platform/console.h"

namespace kob::frame {

void ScreenLine(std::string_view text) { CheckIo(platform::Screen::Standard().WriteLine(text)); }

void ScreenWrite(std::string_view text) { CheckIo(platform::Screen::Standard().Write(text)); }

void ScreenColumn(int column) { CheckIo(platform::Screen::Standard().MoveToColumn(column)); }

void ScreenEndLine() { CheckIo(platform::Screen::Standard().EndLine()); }

void ScreenEndOpenLine() {
  // Without this test a line already ended would be followed by an empty one.
  if (platform::Screen::Standard().line_open()) ScreenEndLine();
}

void ScreenErrorLine(std::string_view text) {
  ScreenEndOpenLine();
  CheckIo(platform::Screen::Errors().WriteLine(text));
}

}  // namespace kob::frame
