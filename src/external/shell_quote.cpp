/*
 * Puts values into shell command templates, quoting those with characters outside a plain set.
 */
#include "external/shell_quote.h"

#include "frame/text.h"

namespace kob::external {
namespace {

bool IsPlain(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("._/+-,:=@").find(c) != std::string_view::npos;
}

}  // namespace

std::string ShellQuote(std::string_view value) {
  bool plain = true;
  for (const char c : value) plain = plain && IsPlain(c);
  if (plain) return std::string(value);
  std::string quoted = "'";
  for (const char c : value) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so this closes them, adds an escaped quote
      // and reopens: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

std::string ReplacePlaceholder(const std::string& text, std::string_view placeholder,
                               std::string_view value) {
  // The position found in the upper-cased copy is used on `text` itself; `placeholder` must be in
  // capitals to match.
  const std::size_t pos = frame::UpperStr(text).find(placeholder);
  if (pos == std::string::npos) return text;
  return text.substr(0, pos) + ShellQuote(value) + text.substr(pos + placeholder.size());
}

}  // namespace kob::external
