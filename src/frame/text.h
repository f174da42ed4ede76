// Text and number helpers shared by every part of the program.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/date_time.h"

namespace kob::frame {

// The value in decimal ("-" for negative values), with "0"s put in front of
// the whole text, sign included, until it is `width` characters long. Never
// cut: NumToStr(123, 2) is "123", NumToStr(-5, 3) is "0-5".
std::string NumToStr(std::int32_t value, int width = 0);

// Parses blanks, an optional sign, then decimal digits or "$" and up to 8
// significant hexadecimal digits; the number must use up the text. Gives 0 for
// anything else, also for a decimal magnitude above 2147483647. Eight hex
// digits are the 32-bit pattern they spell: "$FFFFFFFF" is -1.
std::int32_t StrToNum(std::string_view text);

// "a" to "z" become capitals; every other byte stays as it is.
std::string UpperStr(std::string_view text);

// `text` with blanks put in front (PadLeft) or behind (PadRight) until it is
// `width` characters long; a longer text is never cut.
std::string PadLeft(std::string_view text, std::size_t width);
std::string PadRight(std::string_view text, std::size_t width);

// "dd.mm.yyyy" and "hh:mm:ss", every field zero-padded to two digits (the
// year to four).
std::string DateText(const platform::DateTime& date);
std::string TimeText(const platform::DateTime& time);

// Two and four capital hexadecimal digits.
std::string HexByte(std::uint8_t value);
std::string HexWord(std::uint16_t value);

// A name from another system, fit for a line: each control character (below
// 32, and 127) as <hex>, "a\nb" as "a<0A>b".
std::string VisibleName(std::string_view name);

// The first `max_chars` characters of `text`, counting a UTF-8 sequence as one
// character and never splitting one. Bytes that are not UTF-8 count one each.
std::string CutToCharacters(std::string_view text, std::size_t max_chars);

// `name` up to and including its first ".", followed by `extension`; for a
// name without a dot, just `extension`. ("FILES.LST", "KOB") gives "FILES.KOB".
std::string WithExtension(std::string_view name, std::string_view extension);

// `directory` + "/" + `name`. An empty directory gives "/" + name, as the
// original joins gave "\" + name.
std::string JoinPath(std::string_view directory, std::string_view name);

}  // namespace kob::frame
