// Plain models of the rules by which a receiver takes a diff's header,
// written from their definition and independent of the code under test; the
// header itself is read by the model that tests and fuzz targets share
// (tests/reference/list_reference.h), as are the change body and the line
// comparison. The targets hold the program's results against them.
#pragma once

#include <cstdint>
#include <string_view>

#include "list_reference.h"

namespace kob::fuzz {

using reference::ApplyChangeBody;
using reference::FitToNSize;
using reference::ModelHeader;
using reference::ReadModelHeader;

// A header a receiver goes on with: a diff (ID "KOB", version 1.60), a name
// length of at most 12, a plain list name, NTime a real date and, in a
// change diff, OTime one too and before NTime.
bool IsUsable(const ModelHeader& header);

// A Name that may be a file in LISTPATH: 1 to 12 characters, no "/" or "\",
// no control characters, not "." or "..", not beginning with "-".
bool IsPlainName(std::string_view name);

// A packed date-time whose every field is in range: month 1 to 12, a day its
// month has, hour 0 to 23, minute 0 to 59, second 0 to 58 (years always are).
bool IsRealDate(std::uint32_t packed);

}  // namespace kob::fuzz
