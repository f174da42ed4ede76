// Which body a change diff gets.
//
// By default the body of the greedy look-ahead (line_compare.h), byte for
// byte, unless it is plainly wasteful: at least twice as large as, and at
// least kWasteMargin bytes larger than, the body of the anchored comparison
// (anchored_compare.h); then the latter is posted.
//
// The anchored comparison holds a hash per line, so it runs only where the
// look-ahead's body can be wasteful at all. While the look-ahead writes its
// body it counts the lines it inserts and removes in a LineBound
// (line_bound.h), a fixed table that gives the least size L of every body
// that copies whole lines, the anchored one included: exact while the table
// holds all texts involved, else estimated from a sample and taken a quarter
// lower. Where the look-ahead's body B is below 2 L or below L +
// kWasteMargin, no such body can make it plainly wasteful, and the anchored
// comparison is not run. Kept lines that a tail dropped unread only lower L,
// so they are read and counted only when the bound would otherwise spare the
// run. Ordinary lists thus cost the look-ahead's fixed memory and the table,
// and nothing more is read.
//
// With DiffStyle::kSmallest, the smallest of the look-ahead's body and the
// anchored one with byte-granular blocks (edit_script.h RefineScript); the
// anchored comparison always runs, within its memory limit.
//
// A look-ahead that finds no match within its window (a block of changed
// lines longer than the window, a list sorted anew) leaves the anchored
// body, when it is smaller than the list. Either way a body larger than the
// list itself, or no body at all, posts the complete list instead.
#pragma once

#include <cstdint>
#include <functional>

namespace kob::platform {
class File;
}

namespace kob::compare {

inline constexpr std::int64_t kWasteMargin = 4096;

enum class DiffStyle { kLookAhead, kSmallest };

// The diff file, open for writing right behind its header, and how to empty
// it again but for the header: afterwards `file` is right behind the header.
struct DiffTarget {
  platform::File* file;
  std::function<void()> restart;
};

enum class BodyKind {
  kLookAhead,  // the look-ahead's body
  kAnchored,   // the anchored comparison's, whole lines
  kRefined,    // the anchored comparison's with byte-granular blocks
};

enum class ChoiceOutcome {
  kChangeDiff,      // the chosen body is in the diff
  kResyncFailed,    // no body: post the complete list
  kLargerThanList,  // no body smaller than the list: post the complete list
  kReadError,       // reading a list failed
};

struct ChosenBody {
  ChoiceOutcome outcome = ChoiceOutcome::kChangeDiff;
  BodyKind kind = BodyKind::kLookAhead;
  std::int32_t blocks = 0;             // the look-ahead's change blocks
  std::int64_t look_ahead_bytes = -1;  // its body, -1 when it found no match
  std::int64_t anchored_bytes = -1;    // the anchored body, -1 when not made
  bool anchored_too_large = false;     // the lists exceeded its memory limit
  std::int64_t body_bytes = 0;         // the chosen body
  std::int64_t list_bytes = 0;         // the current list
  int read_error = 0;                  // with kReadError
};

// Writes the chosen body of a change diff of `current` against `kept` (both
// open for reading) into `diff`; `show_blocks` as for WriteChangeBody. With
// kResyncFailed, kLargerThanList and kReadError the diff's content is
// unspecified. A failed write is a run-time error. Closes none of the files.
ChosenBody WriteChosenBody(platform::File* current, platform::File* kept, const DiffTarget& diff,
                           DiffStyle style, const std::function<void(std::int32_t)>& show_blocks);

}  // namespace kob::compare
