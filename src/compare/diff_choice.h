// Which body a change diff gets.
//
// The greedy look-ahead (line_compare.h) reads both lists once and finds
// where they differ; its change blocks, grouped into regions (region_log.h),
// are written region by region as they are found (region_script.h).
//
// By default each region gets the look-ahead's own blocks, byte for byte as
// it writes them, unless they are plainly wasteful there: at least twice as
// large as, and at least kWasteMargin bytes larger than, the region aligned
// anew on whole lines, which is then written instead. A look-ahead that
// matched a repeated line too early (a separator in every entry) sends
// again, block after block, what it removed; the alignment anchors on lines
// that occur once. Such a cascade is told while it runs: its region inserts
// more than twice what every whole-line body must (line_bound.h), and is
// aligned anew at once, and the look-ahead goes on behind the alignment
// instead of running on in the cascade. A list without such a region gets
// exactly the look-ahead's body, read from each list once and the inserted
// text a second time.
//
// A look-ahead whose window filled up without a match (a block of changed
// lines longer than the window, a list sorted anew) gives the window up and
// goes on behind it: its regions are written as the others.
//
// With DiffStyle::kSmallest the look-ahead takes two differing lines that
// share their start as one line changed, without looking ahead; every
// region is aligned anew (unless the look-ahead's blocks insert no more
// than every alignment must) and every changed stretch refined to the
// bytes that differ: the regions are read a second time. The body is no
// larger than that look-ahead's blocks where no cascade was cut short and
// every region fits kSmallestRegionBytes a side.
//
// Either way a body larger than the list itself posts the complete list
// instead. A body of few blocks (up to 1 MB of records and places of text)
// is held back until that is known, so that a list whose every line changed
// is not written first as a body that is then thrown away.
#pragma once

#include <cstdint>
#include <functional>

#include "compare/region_log.h"

namespace kob::platform {
class File;
}

namespace kob::compare {

// What one side of a region may take in memory.
inline constexpr std::int64_t kDefaultRegionBytes = std::int64_t{1} << 20;
inline constexpr std::int64_t kSmallestRegionBytes = std::int64_t{1} << 20;

enum class DiffStyle { kLookAhead, kSmallest };

// The diff file, open for writing right behind its header, and how to empty
// it again but for the header: afterwards `file` is right behind the header.
struct DiffTarget {
  platform::File* file;
  std::function<void()> restart;
};

enum class BodyKind {
  kLookAhead,  // the look-ahead's body
  kAnchored,   // in some regions aligned anew, whole lines
  kRefined,    // its regions aligned anew, the bytes that differ
};

enum class ChoiceOutcome {
  kChangeDiff,      // the chosen body is in the diff
  kResyncFailed,    // a window filled up, and no body is smaller than the list
  kLargerThanList,  // no body smaller than the list: post the complete list
  kReadError,       // reading a list failed
};

struct ChosenBody {
  ChoiceOutcome outcome = ChoiceOutcome::kChangeDiff;
  BodyKind kind = BodyKind::kLookAhead;
  std::int32_t blocks = 0;             // the look-ahead's change blocks
  std::int64_t look_ahead_bytes = -1;  // the body with its blocks in every region
  std::int64_t anchored_bytes = -1;    // the body aligned anew, -1 when not made
  std::int64_t body_bytes = 0;         // the chosen body
  std::int64_t list_bytes = 0;         // the current list
  bool overflowed = false;             // a window of the look-ahead filled up without a match
  int resumed = 0;                     // cascades cut short
  int read_error = 0;                  // with kReadError
};

// Writes the chosen body of a change diff of `current` against `kept` (both
// open for reading) into `diff`; `show_blocks` as for WriteChangeBody. With
// kResyncFailed, kLargerThanList and kReadError the diff's content is
// unspecified. A failed write is a run-time error. Closes none of the files.
ChosenBody WriteChosenBody(platform::File* current, platform::File* kept, const DiffTarget& diff,
                           DiffStyle style, const std::function<void(std::int32_t)>& show_blocks);

}  // namespace kob::compare
