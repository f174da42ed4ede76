// Plain, slow models of what the diff format and the line comparison mean,
// written from their definitions and independent of the code under test. The
// targets hold the program's results against them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "make/line_reader.h"

namespace kob::fuzz {

// The new list that a change diff body (the bytes behind HeaderSize) makes
// of `old_list`, or nothing when the body is damaged: a record cut off, a
// record asking for more of the old list than is left, insert text shorter
// than its count, or a tail not closed by an end record.
std::optional<std::string> ApplyChangeBody(std::string_view old_list, std::string_view body);

// A list as the line comparison reads it: the lines (cut to 255 characters)
// up to the first Ctrl-Z, and the first line a change diff cannot carry.
struct ListLines {
  std::vector<std::string> lines;
  std::string rest;  // the bytes from the first Ctrl-Z on
  std::int64_t irregular_line = 0;  // from 1; 0 when every line is regular
  make::IrregularKind irregular_kind = make::IrregularKind::kLongLine;
};
ListLines ReadList(std::string_view bytes);

// The list's bytes before its first Ctrl-Z.
std::string_view TextBeforeCtrlZ(std::string_view bytes);

// The change diff body of the greedy look-ahead, step by step as it is
// defined (windows searched from their start, test A before test B), or
// nothing when a window reaches 3000 lines without a match.
std::optional<std::string> GreedyChangeBody(const ListLines& current, const ListLines& kept);

// A diff's header fields, read straight from its bytes.
struct RawHeader {
  bool complete_header = false;  // at least 41 bytes
  bool usable = false;           // ID "KOB", version 1.60, a plain list name
  std::string name;
  std::uint16_t header_size = 0;
  std::uint32_t o_time = 0;
  std::uint32_t n_time = 0;
};
RawHeader ReadRawHeader(std::string_view diff);

// A Name that may be a file in LISTPATH: 1 to 12 characters, no "/" or "\",
// no control characters, not "." or "..", not beginning with "-".
bool IsPlainName(std::string_view name);

}  // namespace kob::fuzz
