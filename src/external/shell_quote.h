// Values put into command templates, made safe for the shell.
#pragma once

#include <string>
#include <string_view>

namespace kob::external {

// `value` as it stands when it consists only of letters, digits and
// . _ / + - , : = @ (the empty value included); otherwise in single quotes,
// with a ' inside written as '\''. No file name or path can then change what
// the command does.
std::string ShellQuote(std::string_view value);

// Replaces the first occurrence of `placeholder` in `text`, found in any
// letter case, by ShellQuote(value). Returns the text unchanged when there is
// none.
std::string ReplacePlaceholder(const std::string& text, std::string_view placeholder, std::string_view value);

}  // namespace kob::external
