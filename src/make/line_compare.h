// The line comparison of the MAKE run: it reads the current list and the copy
// kept by the previous run side by side and writes the body of a change diff
// (make/diff_file.h) that turns the kept copy into the current list.
//
// Equal lines are only counted. Where the lists differ, both are read further
// ahead until a newly read line matches one already read on the other side;
// one change block is written for the lines before the match, and the
// comparison goes on from the matching lines. When the lists never match
// again, the rest of the current list is written as the tail. The method is a
// greedy look-ahead, not a minimal edit script; receivers depend only on the
// records being right, but the same two lists always give the same bytes.
#pragma once

#include <cstdint>
#include <functional>

#include "diff/diff_file.h"
#include "make/line_reader.h"

namespace kob::platform {
class File;
}

namespace kob::make {

// A difference that has not found its match after this many lines on one
// side ends the comparison.
inline constexpr int kWindowLimit = 3000;

struct IrregularLine {
  int source = 0;  // 1 the current list, 2 the kept copy
  std::int64_t line_number = 0;
  IrregularKind kind = IrregularKind::kLongLine;
};

enum class BodyOutcome {
  kWritten,       // the whole body, end record included, is in the diff
  kIrregular,     // a line read is irregular; a change diff would be wrong
  kResyncFailed,  // a window reached kWindowLimit lines without a match
  kReadError,     // reading a list failed
};

struct BodyResult {
  BodyOutcome outcome = BodyOutcome::kWritten;
  std::int32_t blocks = 0;  // change blocks written
  IrregularLine irregular;  // with kIrregular
  int new_count = 0;        // window sizes when the comparison stopped
  int old_count = 0;
  int read_error = 0;  // the error number, with kReadError
};

// Writes the body of a change diff. `current` (source 1) and `kept`
// (source 2) are open at their start; `diff` is open for writing right
// behind its header. `show_blocks` is called with the number of change blocks
// written so far after each one.
//
// kWritten: the body and its end record are written. kIrregular: stops at
// the first line handed out that is longer than 255 characters, is ended by a
// CR without LF, or ends the list without CR LF; the caller posts the
// complete list instead. kResyncFailed: a window reached kWindowLimit lines.
// kReadError: a read of either list failed, with its error number; what was
// written so far is in the diff. With kIrregular and kResyncFailed the diff's
// content is unspecified; the caller discards it. A failed write to the diff
// is a run-time error (frame::CheckIo). Closes none of the files.
BodyResult WriteChangeBody(platform::File* current, platform::File* kept, platform::File* diff,
                           const std::function<void(std::int32_t)>& show_blocks);

// An unchanged run longer than one record can carry (a record's three fields
// must add up to a signed 32-bit number) goes ahead in blocks of this size.
inline constexpr std::int32_t kCopyChunk = 1 << 30;

struct SplitBlock {
  std::int64_t chunks = 0;  // blocks (kCopyChunk, 0, 0) that go first
  diff::DiffBlock last;           // then the block itself, with the rest of the run
};

// The records of the change block (copy, skip, insert). A block that fits
// gives no chunk and itself unchanged; skip + insert must stay below
// 2^31 - kCopyChunk (a window's lines are far less).
SplitBlock SplitChangeBlock(std::int64_t copy, std::int32_t skip, std::int32_t insert);

}  // namespace kob::make
