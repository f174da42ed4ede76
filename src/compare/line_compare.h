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
#include <optional>

#include "compare/replace.h"

namespace kob::platform {
class File;
}

namespace kob::compare {

class ListFile;

// The two lists of a comparison.
enum class ListSide { kCurrent, kKept };

// A difference that has not found its match when a window holds this many
// lines is given up: all lines of both windows make one change block, and
// the comparison goes on behind them. A window holds a line's place and
// hash, not its text, so this bounds the comparison's memory (about 100
// bytes a line and side) whatever the lines hold. Beyond 3000 lines (where
// the original comparison stopped the run) the limit changes nothing: every
// difference that matches within 3000 lines gives the same body as before.
inline constexpr int kWindowLimit = 1 << 15;

// Where a comparison goes on, in both files, when its sink has aligned the
// lines before otherwise: both offsets are the starts of lines that the
// sink's alignment pairs up to there.
struct Resume {
  std::int64_t kept_at = 0;
  std::int64_t current_at = 0;
};

// Is told, in list order, what the comparison writes: each change block, by
// the stretches of both files it replaces (the lines between two blocks are
// equal), and where a tail begins, if one is written; after either, each
// line that it inserts and each kept line read that it removes, by hash
// (line_hash.h) and size. After each block's lines the sink may have the
// comparison go on elsewhere, behind what it has aligned itself: it then
// forgets the lines it has read ahead and compares from there.
//
// The look-ahead tests every new line against the whole other window, and
// every line against the texts recorded before it in its own: where no two
// lines of one hash and different bytes met in the windows of a block (the
// only case where the window index may give up, window_index.h), its two
// sides share no hash and its lines of one hash hold one text. The sink is
// then told so (SidesApart) before the block's lines.
class BlockSink {
 public:
  virtual ~BlockSink() = default;
  virtual void Block(const Replace& block, int old_lines, int new_lines) = 0;
  // The kept copy's text from `kept_at` on is dropped, the current list's
  // from `current_at` on is the tail.
  virtual void Tail(std::int64_t kept_at, std::int64_t current_at) = 0;
  virtual void Inserted(std::uint64_t hash, std::int64_t size) = 0;
  virtual void Removed(std::uint64_t hash, std::int64_t size) = 0;
  // Right behind Block(): no line that the block removes has the hash of
  // one it inserts, and its lines of one hash hold one text. Never for a
  // tail, nor for a block of Paired().
  virtual void SidesApart() {}
  // With CompareOptions::pair_alike_lines: a block of one line that took the
  // place of one alike; its lines are not told.
  virtual void Paired(const Replace& block) { Block(block, 1, 1); }
  virtual std::optional<Resume> BlockDone() { return std::nullopt; }
};

struct BodyResult {
  std::int32_t blocks = 0;      // change blocks written
  std::int64_t body_bytes = 0;  // the body's size, also when it is only counted
  // Where the kept copy's lines begin that a tail dropped unread, -1 when
  // there are none.
  std::int64_t unread_kept_from = -1;
  // Where the lists' texts end (their first Ctrl-Z, or their size); -1 for
  // the kept copy when a tail dropped the rest of it unread.
  std::int64_t current_text_end = 0;
  std::int64_t kept_text_end = 0;
  bool overflowed = false;  // a window reached kWindowLimit lines
  bool discarded = false;   // the body grew beyond write_limit and was only counted
  int resumed = 0;          // times the sink had it go on elsewhere
};

struct CompareOptions {
  // Called with the number of change blocks written so far after each of
  // the first thousand, after every thousandth, and with the last count.
  std::function<void(std::int32_t)> show_blocks;
  // When given, told of every change block and the tail.
  BlockSink* blocks = nullptr;
  // Two differing lines that look alike (they share their starts and ends,
  // a quarter of the shorter one) are taken as one line changed, without a
  // look-ahead: for a sink that refines the bytes within lines. The body is
  // then not the one of the look-ahead as defined.
  bool pair_alike_lines = false;
  // A body that grows beyond this many bytes is not written on, only
  // counted to its end.
  std::int64_t write_limit = std::numeric_limits<std::int64_t>::max();
  // False: no body is written nor counted (the diff may then be null, and
  // body_bytes is 0); a sink has the blocks.
  bool write_body = true;
};

// Writes the body of a change diff. `current` and `kept` are read by offset,
// from their start; `diff` is open for writing right behind its header. The
// body and its end record are written unless the result is `discarded`;
// where the sink had the comparison go on elsewhere, the body is not one
// that rebuilds the list, and the sink's own is. After a failed read of
// either list (list_file.h) the comparison ends early and what the diff
// holds is unspecified. A failed write to the diff is a run-time error
// (frame::CheckIo). Closes none of the files.
BodyResult WriteChangeBody(ListFile* current, ListFile* kept, platform::File* diff,
                           const CompareOptions& options = {});

}  // namespace kob::compare
