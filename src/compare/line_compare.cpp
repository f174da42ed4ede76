// How the look-ahead works. Both lists are read one line at a time, side by
// side. Equal lines only add to the unchanged run. At the first pair that
// differs, the two lines open the two windows (NewWindow for the current
// list, OldWindow for the kept copy). Each look-ahead step then adds the next
// line of each list to its window and asks: is the newest current line in
// OldWindow (test A), or else the newest kept line in NewWindow (test B)? The
// earliest such window line wins. The lines before the matching pair make one
// change block; the matching lines and all lines read after them go back, in
// their order, to the front of their list's pending queue and are read again
// before anything else. If the lists run out without a match, the rest of the
// current list becomes the tail.
//
// A window holds where its lines lie in their file (offset, size, hash), not
// their bytes: a line's bytes are taken from its reader's buffer while they
// are still there, else read again by offset. Memory is bounded by the
// windows and queues, whatever the lines' lengths and the lists' sizes.
// Lines read since a difference began lie one after another in their file,
// so a block's inserted text is one stretch of the current list.
//
// Each window keeps a hash index from a line's text to its first position in
// the window (window_index.h). Windows only grow during a difference and are
// emptied when it ends, so "first position" never changes; a test is then
// one lookup instead of a scan, with the same result, and a difference of k
// steps costs O(k). Equal hashes count only once the bytes agree.
//
// A difference that fills a window to kWindowLimit lines without a match
// becomes one block of all lines of both windows, and the comparison goes on
// behind them, so that a body is written whatever the lists hold.
//
// Equal stretches are passed over in bulk while nothing is pending
// (line_reader.h PassEqualLines): that gives the same run as comparing them
// pair by pair.
#include "compare/line_compare.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "compare/body_writer.h"
#include "compare/line_reader.h"
#include "compare/list_file.h"
#include "compare/stretch_refine.h"
#include "compare/window_index.h"
#include "platform/file.h"

namespace kob::compare {
namespace {

// Windows start with room for this many lines and grow beyond it only for a
// long difference.
constexpr std::size_t kFirstWindowLines = 3000;
static_assert(kWindowLimit <= FirstPositionIndex::kMaxPositions);

struct Source {
  Source(ListSide s, ListFile* f) : side(s), file(*f), reader(f) {}

  bool AtEnd() const { return pending.empty() && reader.AtEnd(); }

  ListSide side;
  ListFile& file;
  LineReader reader;
  std::vector<LineSpan> pending;  // lines to read again, the next one last
};

// The lines of one list read since the current difference began.
struct Window {
  Window() { lines.reserve(kFirstWindowLines); }

  int size() const { return static_cast<int>(lines.size()); }
  // The bytes of the lines before position `k`, and of all lines.
  std::int64_t BytesBefore(int k) const { return lines[k].offset - lines.front().offset; }
  std::int64_t Bytes() const { return lines.empty() ? 0 : lines.back().end() - lines.front().offset; }
  std::int64_t Begin(std::int64_t otherwise) const {
    return lines.empty() ? otherwise : lines.front().offset;
  }
  void Clear() {
    lines.clear();
    index.Clear();
  }

  std::vector<LineSpan> lines;
  FirstPositionIndex index;
};

struct Comparison {
  Comparison(ListFile* current_file, ListFile* kept_file, platform::File* diff, const CompareOptions& options)
      : current(ListSide::kCurrent, current_file),
        kept(ListSide::kKept, kept_file),
        out(diff, options.write_body ? options.write_limit : kNoBody),
        show_blocks(options.show_blocks),
        blocks(options.blocks),
        pair_alike_lines(options.pair_alike_lines) {}

  Source current;
  Source kept;
  Window new_window;
  Window old_window;
  BodyWriter out;
  std::int64_t run_size = 0;  // wider than a record's field, see SplitChangeBlock
  std::int32_t block_count = 0;
  std::int32_t blocks_shown = 0;
  bool tail_written = false;
  std::int64_t unread_kept_from = -1;
  bool overflowed = false;
  int resumed = 0;
  // No two lines of one hash and different bytes met since the current
  // difference began.
  bool hashes_apart = true;
  const std::function<void(std::int32_t)>& show_blocks;
  BlockSink* blocks;
  bool pair_alike_lines;
};

// True once a read of either list failed: the comparison then ends.
bool Stopped(const Comparison& c) { return c.current.file.failed() || c.kept.file.failed(); }

// The next line of a source: its pending queue first, then its file. False
// when the source has no more.
bool ReadListLine(Source* s, Line* line) {
  if (!s->pending.empty()) {
    line->span = s->pending.back();
    s->pending.pop_back();
    line->bytes = s->reader.Buffered(line->span.offset, line->span.size);
    line->whole = !line->bytes.empty();
    return true;
  }
  if (s->reader.AtEnd()) return false;
  s->reader.ReadLine(line);
  return true;
}

// A line's bytes, held in its span or still in its reader's buffer; empty
// when they must be read by offset.
std::string_view BytesAtHand(const Source& s, const LineSpan& line) {
  return line.held ? line.held_bytes() : s.reader.Buffered(line.offset, line.size);
}

// True when line `x` of `a` and line `y` of `b` hold the same bytes.
bool SameLine(Source* a, const LineSpan& x, Source* b, const LineSpan& y) {
  if (x.size != y.size || (x.hashed && y.hashed && x.hash != y.hash)) return false;
  const std::string_view x_bytes = BytesAtHand(*a, x);
  const std::string_view y_bytes = BytesAtHand(*b, y);
  if (!x_bytes.empty() && !y_bytes.empty()) return x_bytes == y_bytes;
  return StretchesEqual(&a->file, x.offset, &b->file, y.offset, x.size);
}

bool PairEqual(Comparison* c, const Line& line1, const Line& line2) {
  if (line1.span.size != line2.span.size) return false;
  if (line1.whole && line2.whole) return line1.bytes == line2.bytes;
  return SameLine(&c->current, line1.span, &c->kept, line2.span);
}

// Tells the sink of a line the body inserts or removes.
void Count(Comparison* c, ListSide side, const LineSpan& line) {
  if (c->blocks == nullptr) return;
  side == ListSide::kCurrent ? c->blocks->Inserted(line.hash, line.size)
                             : c->blocks->Removed(line.hash, line.size);
}

// Hands the current list's bytes [from, to) to `sink`: from the reader's
// buffer while they are there, else read again.
void CopyCurrent(Comparison* c, std::int64_t from, std::int64_t to, const PieceSink& sink) {
  if (from == to) return;
  if (const std::string_view bytes = c->current.reader.Buffered(from, to - from); !bytes.empty()) {
    sink(bytes);
    return;
  }
  ForEachPiece(&c->current.file, from, to, sink);
}

// The current list's bytes [from, to) as a block's text, or as tail text;
// only counted once the body is no longer written.
void WriteText(Comparison* c, std::int64_t from, std::int64_t to, bool tail = false) {
  if (c->out.discarding()) {
    tail ? c->out.CountTailText(to - from) : c->out.CountText(to - from);
    return;
  }
  CopyCurrent(c, from, to, [c, tail](std::string_view b) { tail ? c->out.TailText(b) : c->out.Text(b); });
}

// The index asks whether two lines of one hash are the same: where they
// are not, the hashes no longer tell the difference's lines apart.
bool Same(bool same, bool* hashes_apart) {
  if (!same) *hashes_apart = false;
  return same;
}

// A window's line keeps its hash, and a short line its bytes: windows
// reach far behind what the reader's buffer holds, and blank lines and
// separators are compared again and again.
void AppendToWindow(Source* s, Window* window, const Line& line, std::uint64_t hash, bool* hashes_apart) {
  LineSpan span = line.span;
  span.hash = hash;
  span.hashed = true;
  if (line.whole && span.size <= kHeldLineBytes && !span.held) {
    std::memcpy(span.bytes, line.bytes.data(), static_cast<std::size_t>(span.size));
    span.held = true;
  }
  window->lines.push_back(span);
  window->index.Insert(
      span.hash, window->size() - 1, [window](int at) { return window->lines[at].hash; },
      [&](int at) { return Same(SameLine(s, window->lines[at], s, span), hashes_apart); });
}

// The unchanged run, if any, and the tail record, which begins at these
// offsets.
void StartTail(Comparison* c, std::int64_t kept_at, std::int64_t current_at) {
  if (c->run_size > 0) c->out.Copy(c->run_size);
  c->out.Tail();
  c->tail_written = true;
  if (c->blocks != nullptr) c->blocks->Tail(kept_at, current_at);
}

// A line of the current list as tail text.
void WriteTailLine(Comparison* c, const LineSpan& span, std::uint64_t hash) {
  if (c->blocks != nullptr) c->blocks->Inserted(hash, span.size);
  WriteText(c, span.offset, span.end(), true);
}

// The rest of the current list as tail text. Nothing more of the kept copy
// is read.
void WriteRestOfCurrent(Comparison* c) {
  Line line;
  while (!Stopped(*c) && ReadListLine(&c->current, &line)) WriteTailLine(c, line.span, line.Hash());
  c->kept.pending.clear();
}

// One list ended at the pair just read: the tail is the current line, if
// any, and the rest of the current list; the kept line, if any, and what
// follows it are dropped unread.
void WriteEndedTail(Comparison* c, const Line* line1, const Line* line2) {
  StartTail(c, line2 != nullptr ? line2->span.offset : c->kept.reader.position(),
            line1 != nullptr ? line1->span.offset : c->current.reader.position());
  if (line2 != nullptr) c->unread_kept_from = line2->span.offset;
  if (line1 != nullptr) WriteTailLine(c, line1->span, line1->Hash());
  WriteRestOfCurrent(c);
}

void WriteUnmatchedTail(Comparison* c) {
  StartTail(c, c->old_window.Begin(c->kept.reader.position()),
            c->new_window.Begin(c->current.reader.position()));
  for (const LineSpan& span : c->new_window.lines) WriteTailLine(c, span, span.hash);
  for (const LineSpan& span : c->old_window.lines) Count(c, ListSide::kKept, span);
  c->new_window.Clear();
  c->old_window.Clear();
  WriteRestOfCurrent(c);
}

// The sink aligned the lines up to `at` itself: everything read ahead is
// forgotten, and both lists are read again from there.
void GoOnAt(Comparison* c, const Resume& at) {
  for (Source* s : {&c->current, &c->kept}) s->pending.clear();
  c->new_window.Clear();
  c->old_window.Clear();
  c->current.reader.Start(at.current_at);
  c->kept.reader.Start(at.kept_at);
  c->run_size = 0;
  ++c->resumed;
}

// The count of blocks written, after each of the first kShownEach blocks,
// then after every kShownEach-th, and at the end: the screen line is
// redrawn for each, and a terminal shows no more anyway.
constexpr std::int32_t kShownEach = 1000;

void ShowBlocks(Comparison* c, bool at_end = false) {
  if (!c->show_blocks || c->block_count == c->blocks_shown) return;
  if (!at_end && c->block_count > kShownEach && c->block_count % kShownEach != 0) return;
  c->show_blocks(c->block_count);
  c->blocks_shown = c->block_count;
}

// After a block's lines are counted: the sink may have the comparison go on
// elsewhere.
void BlockDone(Comparison* c) {
  if (c->blocks == nullptr) return;
  if (const std::optional<Resume> at = c->blocks->BlockDone()) GoOnAt(c, *at);
}

// Window lines from `from` on go, in their order, in front of the lines still
// pending; the lines before `from` are done with.
void PutBack(Window* window, int from, Source* source) {
  for (int k = window->size() - 1; k >= from; --k) source->pending.push_back(window->lines[k]);
  window->Clear();
}

struct Match {
  int new_at;  // positions in the windows, from 0
  int old_at;
};

std::optional<Match> FindMatch(Comparison* c) {
  Window& nw = c->new_window;
  Window& ow = c->old_window;
  const LineSpan& newest = nw.lines.back();
  const int j = ow.index.Find(
      newest.hash, [&ow](int at) { return ow.lines[at].hash; },
      [&](int at) { return Same(SameLine(&c->kept, ow.lines[at], &c->current, newest), &c->hashes_apart); });
  if (j >= 0) return Match{nw.size() - 1, j};
  const LineSpan& oldest_read = ow.lines.back();
  const int i = nw.index.Find(
      oldest_read.hash, [&nw](int at) { return nw.lines[at].hash; },
      [&](int at) {
        return Same(SameLine(&c->current, nw.lines[at], &c->kept, oldest_read), &c->hashes_apart);
      });
  if (i >= 0) return Match{i, ow.size() - 1};
  return std::nullopt;
}

// Writes the change block `block` behind the unchanged run; `done` tells
// the sink of it and sets the sources to go on, before the sink may have
// them go on elsewhere.
template <typename Done>
void WriteBlockOf(Comparison* c, const Replace& block, const Done& done) {
  c->out.Block(c->run_size, block.old_size, block.new_size);
  WriteText(c, block.new_begin, block.new_end());
  done();
  c->run_size = 0;
  ++c->block_count;
  ShowBlocks(c);
  BlockDone(c);
}

// Tells the sink of a block of the look-ahead, before its lines.
void TellBlock(Comparison* c, const Replace& block, int old_lines, int new_lines) {
  if (c->blocks == nullptr) return;
  c->blocks->Block(block, old_lines, new_lines);
  if (c->hashes_apart) c->blocks->SidesApart();
}

// The block of the window lines before `match`; the lines from the match on
// go back to be read again.
void WriteBlock(Comparison* c, Match match) {
  Window& nw = c->new_window;
  Window& ow = c->old_window;
  const Replace block{ow.lines.front().offset, ow.BytesBefore(match.old_at), nw.lines.front().offset,
                      nw.BytesBefore(match.new_at)};
  WriteBlockOf(c, block, [&] {
    TellBlock(c, block, match.old_at, match.new_at);
    for (int k = 0; k < match.new_at; ++k) Count(c, ListSide::kCurrent, nw.lines[k]);
    for (int k = 0; k < match.old_at; ++k) Count(c, ListSide::kKept, ow.lines[k]);
    PutBack(&nw, match.new_at, &c->current);
    PutBack(&ow, match.old_at, &c->kept);
  });
}

// A window filled up without a match: all lines of both windows make the
// block. Neither list has ended, or the other's window is empty beyond it.
void WriteOverflowBlock(Comparison* c) {
  Window& nw = c->new_window;
  Window& ow = c->old_window;
  c->overflowed = true;
  const Replace block{ow.Begin(c->kept.reader.position()), ow.Bytes(), nw.Begin(c->current.reader.position()),
                      nw.Bytes()};
  WriteBlockOf(c, block, [&] {
    TellBlock(c, block, ow.size(), nw.size());
    for (const LineSpan& line : nw.lines) Count(c, ListSide::kCurrent, line);
    for (const LineSpan& line : ow.lines) Count(c, ListSide::kKept, line);
    nw.Clear();
    ow.Clear();
  });
}

// The lines of both lists that join their windows at one step: each is
// looked up in both windows' indexes, whose memory is asked for first.
void AppendPair(Comparison* c, const Line* line1, const Line* line2) {
  const std::uint64_t hash1 = line1 != nullptr ? line1->Hash() : 0;
  const std::uint64_t hash2 = line2 != nullptr ? line2->Hash() : 0;
  if (line1 != nullptr) {
    c->new_window.index.Prefetch(hash1);
    c->old_window.index.Prefetch(hash1);
  }
  if (line2 != nullptr) {
    c->old_window.index.Prefetch(hash2);
    c->new_window.index.Prefetch(hash2);
  }
  if (line1 != nullptr) AppendToWindow(&c->current, &c->new_window, *line1, hash1, &c->hashes_apart);
  if (line2 != nullptr) AppendToWindow(&c->kept, &c->old_window, *line2, hash2, &c->hashes_apart);
}

// One look-ahead step: the next line of each source, if any, joins its
// window.
void LookAheadStep(Comparison* c) {
  Line line1;
  Line line2;
  const bool got1 = ReadListLine(&c->current, &line1);
  const bool got2 = ReadListLine(&c->kept, &line2);
  AppendPair(c, got1 ? &line1 : nullptr, got2 ? &line2 : nullptr);
}

void Resynchronise(Comparison* c, const Line& line1, const Line& line2) {
  AppendPair(c, &line1, &line2);
  // The first two lines differ, and are looked up in neither window.
  c->hashes_apart = c->new_window.lines[0].hash != c->old_window.lines[0].hash;
  std::optional<Match> match;
  while (!match && !(c->current.AtEnd() && c->kept.AtEnd())) {
    if (c->new_window.size() == kWindowLimit || c->old_window.size() == kWindowLimit) {
      WriteOverflowBlock(c);
      return;
    }
    LookAheadStep(c);
    match = FindMatch(c);
    if (Stopped(*c)) return;
  }
  if (match) {
    WriteBlock(c, *match);
  } else {
    WriteUnmatchedTail(c);
  }
}

// One line took the place of one alike.
void WritePairBlock(Comparison* c, const Line& line1, const Line& line2) {
  const Replace block{line2.span.offset, line2.span.size, line1.span.offset, line1.span.size};
  WriteBlockOf(c, block, [&] {
    if (c->blocks != nullptr) c->blocks->Paired(block);
  });
}

void ComparePair(Comparison* c) {
  Line line1;
  Line line2;
  const bool got1 = ReadListLine(&c->current, &line1);
  const bool got2 = ReadListLine(&c->kept, &line2);
  if (!got1 || !got2) {
    WriteEndedTail(c, got1 ? &line1 : nullptr, got2 ? &line2 : nullptr);
  } else if (PairEqual(c, line1, line2)) {
    c->run_size += line1.span.size;
  } else if (c->pair_alike_lines && line1.whole && line2.whole && LinesAlike(line1.bytes, line2.bytes)) {
    WritePairBlock(c, line1, line2);
  } else if (!Stopped(*c)) {
    Resynchronise(c, line1, line2);
  }
}

// Whether both lists end alike behind their texts (from the first Ctrl-Z
// on).
bool RestsEqual(Comparison* c) {
  const std::int64_t current_size = c->current.file.Size();
  const std::int64_t kept_size = c->kept.file.Size();
  const std::int64_t current_at = c->current.reader.text_end();
  const std::int64_t kept_at = c->kept.reader.text_end();
  return current_size - current_at == kept_size - kept_at &&
         StretchesEqual(&c->current.file, current_at, &c->kept.file, kept_at, current_size - current_at);
}

// Bytes behind a Ctrl-Z are no lines, but the list is rebuilt byte for byte
// all the same. The end record leaves them to the old list's rest, which is
// right only when both rests are equal; otherwise, and behind a tail, the
// current list's rest is carried as tail text.
void WriteBodyEnd(Comparison* c) {
  if (!c->tail_written && !RestsEqual(c)) {
    // Both texts are at their ends: the tail is the current list's rest alone.
    StartTail(c, c->kept.reader.text_end(), c->current.reader.text_end());
  }
  if (c->tail_written) WriteText(c, c->current.reader.text_end(), c->current.file.Size(), true);
  c->out.End();
}

BodyResult Finish(Comparison* c) {
  ShowBlocks(c, true);
  BodyResult result;
  result.blocks = c->block_count;
  result.body_bytes = c->out.written();
  result.unread_kept_from = c->unread_kept_from;
  result.current_text_end = c->current.reader.text_end();
  result.kept_text_end = c->unread_kept_from >= 0 ? -1 : c->kept.reader.text_end();
  result.overflowed = c->overflowed;
  result.discarded = c->out.discarding();
  result.resumed = c->resumed;
  c->out.Flush();
  return result;
}

}  // namespace

BodyResult WriteChangeBody(ListFile* current, ListFile* kept, platform::File* diff,
                           const CompareOptions& options) {
  Comparison c(current, kept, diff, options);
  c.current.reader.Start();
  c.kept.reader.Start();
  while (!Stopped(c) && !c.tail_written && !(c.current.AtEnd() && c.kept.AtEnd())) {
    if (c.current.pending.empty() && c.kept.pending.empty()) {
      c.run_size += PassEqualLines(&c.current.reader, &c.kept.reader);
      if (c.current.AtEnd() && c.kept.AtEnd()) break;
    }
    ComparePair(&c);
  }
  if (!Stopped(c)) WriteBodyEnd(&c);
  return Finish(&c);
}

}  // namespace kob::compare
