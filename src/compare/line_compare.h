// The line comparison of the MAKE run: it reads the current list and the copy
// kept by the previous run side by side and writes the body of a change diff
// (diff/diff_file.h) that turns the kept copy into the current list.
//
// Lines are those of line_reader.h, compared and counted whole with
// their own line ends, so the body rebuilds any list byte for byte. Equal
// lines are only counted. Where the lists differ, both are read further
// ahead until a newly read line matches one already read on the other side;
// one change block is written for the lines before the match, and the
// comparison goes on from the matching lines. When the lists never match
// again, the rest of the current list is written as the tail. The method is a
// greedy look-ahead, not a minimal edit script; receivers depend only on the
// records being right, but the same two lists always give the same bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>

namespace kob::platform {
class File;
}

namespace kob::compare {

class LineBound;
class ListFile;

// The two lists of a comparison.
enum class ListSide { kCurrent, kKept };

// A difference that has not found its match after this many lines on one
// side ends the comparison. A window holds a line's place and hash, not its
// text, so this bounds the comparison's memory (about 100 bytes a line and
// side) whatever the lines hold. Beyond 3000 lines (where the original
// comparison gave up) the limit only turns a failed re-synchronisation into
// a change diff: every difference that matches within 3000 lines gives the
// same body as before.
inline constexpr int kWindowLimit = 1 << 15;

enum class BodyOutcome {
  kWritten,       // the whole body, end record included, is in the diff
  kResyncFailed,  // a window reached kWindowLimit lines without a match
};

struct BodyResult {
  BodyOutcome outcome = BodyOutcome::kWritten;
  std::int32_t blocks = 0;  // change blocks written
  int new_count = 0;        // window sizes when the comparison stopped
  int old_count = 0;
  std::int64_t body_bytes = 0;  // with kWritten: the body's size
  // With kWritten: where the kept copy's lines begin that a tail dropped
  // unread, -1 when there are none.
  std::int64_t unread_kept_from = -1;
  bool discarded = false;  // the body grew beyond write_limit and was only counted
};

struct CompareOptions {
  // Called with the number of change blocks written so far after each one.
  std::function<void(std::int32_t)> show_blocks;
  // When given, every line the body inserts and every kept line it passes
  // over or drops once read is counted in it (line_bound.h).
  LineBound* bound = nullptr;
  // A body that grows beyond this many bytes is not written on, only
  // counted to its end.
  std::int64_t write_limit = std::numeric_limits<std::int64_t>::max();
};

// Writes the body of a change diff. `current` and `kept` are read by offset,
// from their start; `diff` is open for writing right behind its header.
//
// kWritten: the body and its end record are written, unless `discarded`.
// kResyncFailed: a window reached kWindowLimit lines; the diff's content is
// unspecified and the caller discards it. After a failed read of either list
// (list_file.h) the comparison ends early with either outcome, and what the
// diff holds is unspecified. A failed write to the diff is a run-time error
// (frame::CheckIo). Closes none of the files.
BodyResult WriteChangeBody(ListFile* current, ListFile* kept, platform::File* diff,
                           const CompareOptions& options = {});

}  // namespace kob::compare
