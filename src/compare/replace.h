// One change of a change diff body: bytes of the kept copy passed over and
// bytes of the current list inserted in their place, by their offsets in the
// two files (or in stretches of them held in memory). Between two changes,
// both lists hold the same bytes.
#pragma once

#include <cstdint>

namespace kob::compare {

struct Replace {
  std::int64_t old_begin = 0;  // in the kept copy, passed over
  std::int64_t old_size = 0;
  std::int64_t new_begin = 0;  // in the current list, inserted
  std::int64_t new_size = 0;

  std::int64_t old_end() const { return old_begin + old_size; }
  std::int64_t new_end() const { return new_begin + new_size; }
};

}  // namespace kob::compare
