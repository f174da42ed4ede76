// Plain models of what a diff's header means, written from its definition and
// independent of the code under test; with the models of the change body and
// the line comparison that tests share (tests/reference/list_reference.h).
// The targets hold the program's results against them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "list_reference.h"

namespace kob::fuzz {

using reference::ApplyChangeBody;
using reference::FitToNSize;

// A diff's header fields, read straight from its bytes.
struct RawHeader {
  bool complete_header = false;  // at least 41 bytes
  // ID "KOB", version 1.60, a name length of at most 12, a plain list name,
  // NTime a real date and, in a change diff, OTime one too and before NTime
  bool usable = false;
  std::string name;
  std::uint16_t header_size = 0;
  std::uint32_t o_time = 0;
  std::uint32_t n_time = 0;
  std::uint32_t n_size = 0;
};
RawHeader ReadRawHeader(std::string_view diff);

// A Name that may be a file in LISTPATH: 1 to 12 characters, no "/" or "\",
// no control characters, not "." or "..", not beginning with "-".
bool IsPlainName(std::string_view name);

// A packed date-time whose every field is in range: month 1 to 12, a day its
// month has, hour 0 to 23, minute 0 to 59, second 0 to 58 (years always are).
bool IsRealDate(std::uint32_t packed);

}  // namespace kob::fuzz
