// A reading of diff files written from their record layout alone, sharing
// no code with kob: what any receiver rebuilds from a diff. Tests use it to
// check that what MAKE wrote is complete and rebuilds the sender's list,
// whichever program applies it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kob::testing {

// The header fields a receiver goes by, read from their offsets.
struct ModelHeader {
  bool is_diff = false;  // 41 bytes or more, ID "KOB", version 1.60
  std::string name;
  std::uint32_t o_time = 0;  // 0: a complete diff
  std::uint32_t n_time = 0;
  std::int32_t n_size = 0;
  std::uint16_t header_size = 0;
};

ModelHeader ReadModelHeader(const std::string& diff);

// The list that the change diff body `body` makes of `old_list`: 12-byte
// records (Copy, Skip, Insert, little-endian signed 32 bit); a sum above 0
// is a change block followed by Insert bytes of text, 0 the end record (the
// rest of the old list follows), -1 the tail record (the rest of the body
// but its last 12 bytes, which must be the end record), any other sum ends
// the body with nothing more. nullopt when the body is not one a sender
// writes whole: a negative count in a change block, counts that run past
// the old list or the body, a body that stops before its end record, or
// bytes behind the end record.
std::optional<std::string> ApplyModelBody(const std::string& old_list, const std::string& body);

// The list that the diff file `diff` makes of `old_list`: its body for a
// complete diff, ApplyModelBody for a change diff. nullopt when `diff` is no
// diff, its body is not whole, or the result does not have NSize bytes.
std::optional<std::string> ApplyModelDiff(const std::string& old_list, const std::string& diff);

}  // namespace kob::testing
