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
// Each window keeps a hash index from a line's text to its first position in
// the window. Windows only grow during a difference and are emptied when it
// ends, so "first position" never changes; a test is then one lookup instead
// of a scan, with the same result, and a difference of k steps costs O(k).
// Memory is bounded by the windows and queues (at most kWindowLimit lines of
// at most 255 characters each), not by the size of the lists.
#include "make/line_compare.h"

#include <cassert>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/errors.h"
#include "platform/error_number.h"
#include "platform/file.h"

namespace kob::make {
namespace {

constexpr std::size_t kWriteBufferSize = std::size_t{64} * 1024;

std::int64_t CountedSize(std::string_view line) {
  return static_cast<std::int64_t>(line.size()) + 2;  // the line and its CR LF
}

// Line copies are recycled, so that a long comparison does not allocate for
// every line that passes through a window.
class LinePool {
 public:
  std::string Copy(std::string_view text) {
    std::string line;
    if (!spare_.empty()) {
      line = std::move(spare_.back());
      spare_.pop_back();
    }
    line.assign(text);
    return line;
  }
  void Give(std::string&& line) { spare_.push_back(std::move(line)); }

 private:
  std::vector<std::string> spare_;
};

// Open addressing over a fixed table of more than twice kWindowLimit slots.
// A slot belongs to the index only while its generation is the current one,
// so emptying the index costs nothing, however many differences there are.
class FirstPositionIndex {
 public:
  FirstPositionIndex() : slots_(kSlots) {}

  // The position of the first line in `lines` equal to `text`, or -1.
  int Find(std::string_view text, std::size_t hash, const std::vector<std::string>& lines) const {
    const Slot& slot = slots_[Probe(text, hash, lines)];
    return slot.generation == generation_ ? static_cast<int>(slot.position) : -1;
  }

  // Records lines[position] unless an equal line is recorded already.
  void Insert(std::size_t hash, int position, const std::vector<std::string>& lines) {
    Slot& slot = slots_[Probe(lines[position], hash, lines)];
    if (slot.generation == generation_) return;
    slot = Slot{generation_, static_cast<std::uint32_t>(position), hash};
  }

  void Clear() {
    if (++generation_ == 0) {
      slots_.assign(kSlots, Slot{});
      generation_ = 1;
    }
  }

 private:
  static constexpr std::size_t kSlots = 8192;
  static_assert(kSlots / 2 >= kWindowLimit && (kSlots & (kSlots - 1)) == 0);

  struct Slot {
    std::uint32_t generation = 0;
    std::uint32_t position = 0;
    std::size_t hash = 0;
  };

  // The slot that holds `text`, or the free slot where it would go.
  std::size_t Probe(std::string_view text, std::size_t hash, const std::vector<std::string>& lines) const {
    std::size_t at = hash & (kSlots - 1);
    while (slots_[at].generation == generation_) {
      const Slot& slot = slots_[at];
      if (slot.hash == hash && lines[slot.position] == text) return at;
      at = (at + 1) & (kSlots - 1);
    }
    return at;
  }

  std::vector<Slot> slots_;
  std::uint32_t generation_ = 1;
};

// The lines of one list read since the current difference began.
struct Window {
  Window() {
    // Never reallocated, so the strings never move while the index refers
    // to them.
    lines.reserve(kWindowLimit);
    hashes.reserve(kWindowLimit);
  }

  int size() const { return static_cast<int>(lines.size()); }

  void Append(std::string&& line) {
    hashes.push_back(std::hash<std::string_view>{}(line));
    lines.push_back(std::move(line));
    index.Insert(hashes.back(), size() - 1, lines);
  }

  // The first position of a line equal to line `position` of `other`, or -1.
  int FindLineOf(const Window& other, int position) const {
    return index.Find(other.lines[position], other.hashes[position], lines);
  }

  // The counted size of the first `count` lines.
  std::int32_t Bytes(int count) const {
    std::int64_t bytes = 0;
    for (int k = 0; k < count; ++k) bytes += CountedSize(lines[k]);
    return static_cast<std::int32_t>(bytes);
  }

  void Clear(LinePool* pool) {
    for (std::string& line : lines) pool->Give(std::move(line));
    lines.clear();
    hashes.clear();
    index.Clear();
  }

  std::vector<std::string> lines;
  std::vector<std::size_t> hashes;
  FirstPositionIndex index;
};

struct Source {
  int number;  // 1 current list, 2 kept copy
  platform::File* file;
  LineReader reader;
  std::deque<std::string> pending;  // lines to read again, next first
  std::string held;                 // the line last taken from `pending`

  bool AtEnd() const { return pending.empty() && reader.AtEnd(); }
};

// Diff output goes through a buffer; a failed write ends the run.
class DiffWriter {
 public:
  explicit DiffWriter(platform::File* file) : file_(file) { buffer_.reserve(kWriteBufferSize); }

  void Put(std::string_view bytes) {
    if (buffer_.size() + bytes.size() > kWriteBufferSize) Flush();
    buffer_.append(bytes);
  }
  void Line(std::string_view line) {
    Put(line);
    Put("\r\n");
  }
  void Record(const diff::DiffBlock& block) {
    const diff::BlockBytes bytes = diff::EncodeBlock(block);
    Put(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  void Flush() {
    if (buffer_.empty()) return;
    frame::CheckIo(file_->Write(buffer_.data(), buffer_.size()));
    buffer_.clear();
  }

 private:
  platform::File* file_;
  std::string buffer_;
};

struct Comparison {
  Comparison(platform::File* current_file, platform::File* kept_file, platform::File* diff,
             const std::function<void(std::int32_t)>& show)
      : current{1, current_file, LineReader(current_file), {}, {}},
        kept{2, kept_file, LineReader(kept_file), {}, {}},
        out(diff),
        show_blocks(show) {}

  Source current;
  Source kept;
  Window new_window;
  Window old_window;
  LinePool pool;
  DiffWriter out;
  std::int64_t run_size = 0;  // wider than a record's field, see SplitChangeBlock
  std::int32_t block_count = 0;
  bool tail_written = false;
  std::optional<BodyResult> stop;
  const std::function<void(std::int32_t)>& show_blocks;
};

enum class Got { kLine, kNoLine, kStop };

BodyResult Stopped(BodyOutcome outcome, int read_error = 0) {
  BodyResult result;
  result.outcome = outcome;
  result.read_error = read_error;
  return result;
}

// The next line of a source: its pending queue first, then its file. A view
// that stays valid until the next read of the same source.
Got ReadListLine(Comparison* c, Source* s, std::string_view* line) {
  if (!s->pending.empty()) {
    c->pool.Give(std::move(s->held));
    s->held = std::move(s->pending.front());
    s->pending.pop_front();
    *line = s->held;
    return Got::kLine;
  }
  if (s->reader.AtEnd()) return Got::kNoLine;
  if (const int error = s->reader.ReadLine(line); error != platform::kOk) {
    c->stop = Stopped(BodyOutcome::kReadError, error);
    return Got::kStop;
  }
  if (const auto& irregular = s->reader.first_irregular()) {
    c->stop = Stopped(BodyOutcome::kIrregular);
    c->stop->irregular = IrregularLine{s->number, irregular->line_number, irregular->kind};
    return Got::kStop;
  }
  return Got::kLine;
}

void WriteBlockRecords(Comparison* c, std::int64_t copy, std::int32_t skip, std::int32_t insert) {
  const SplitBlock split = SplitChangeBlock(copy, skip, insert);
  for (std::int64_t k = 0; k < split.chunks; ++k) c->out.Record(diff::DiffBlock{kCopyChunk, 0, 0});
  c->out.Record(split.last);
}

// The tail: the unchanged run (if any), the tail record, `first_lines`, then
// whatever is left of the current list. Nothing more of the kept copy is read.
void WriteTail(Comparison* c, const std::vector<std::string_view>& first_lines) {
  if (c->run_size > 0) WriteBlockRecords(c, c->run_size, 0, 0);
  c->out.Record(diff::kTailRecord);
  for (const std::string_view line : first_lines) c->out.Line(line);
  c->new_window.Clear(&c->pool);
  c->old_window.Clear(&c->pool);
  std::string_view line;
  while (!c->current.AtEnd()) {
    if (ReadListLine(c, &c->current, &line) == Got::kStop) return;
    c->out.Line(line);
  }
  for (std::string& dropped : c->kept.pending) c->pool.Give(std::move(dropped));
  c->kept.pending.clear();
  c->tail_written = true;
}

void WriteUnmatchedTail(Comparison* c) {
  const std::vector<std::string_view> lines(c->new_window.lines.begin(), c->new_window.lines.end());
  WriteTail(c, lines);
}

// Window lines from `from` on go, in their order, in front of the lines still
// pending; the lines before `from` are done with.
void PutBack(Window* window, int from, Source* source, LinePool* pool) {
  for (int k = window->size() - 1; k >= from; --k) {
    source->pending.push_front(std::move(window->lines[k]));
  }
  window->lines.resize(from);  // the moved-from shells must not reach the pool
  window->Clear(pool);
}

struct Match {
  int new_at;  // positions in the windows, from 0
  int old_at;
};

std::optional<Match> FindMatch(const Comparison& c) {
  const int newest = c.new_window.size() - 1;
  if (const int j = c.old_window.FindLineOf(c.new_window, newest); j >= 0) {
    return Match{newest, j};
  }
  const int oldest_read = c.old_window.size() - 1;
  if (const int i = c.new_window.FindLineOf(c.old_window, oldest_read); i >= 0) {
    return Match{i, oldest_read};
  }
  return std::nullopt;
}

void WriteBlock(Comparison* c, Match match) {
  WriteBlockRecords(c, c->run_size, c->old_window.Bytes(match.old_at), c->new_window.Bytes(match.new_at));
  for (int k = 0; k < match.new_at; ++k) c->out.Line(c->new_window.lines[k]);
  PutBack(&c->new_window, match.new_at, &c->current, &c->pool);
  PutBack(&c->old_window, match.old_at, &c->kept, &c->pool);
  c->run_size = 0;
  ++c->block_count;
  if (c->show_blocks) c->show_blocks(c->block_count);
}

// One look-ahead step: the next line of each source, if any, joins its
// window. False when the comparison has to stop.
bool LookAheadStep(Comparison* c) {
  std::string_view line1;
  std::string_view line2;
  const Got got1 = ReadListLine(c, &c->current, &line1);
  if (got1 == Got::kStop) return false;
  const Got got2 = ReadListLine(c, &c->kept, &line2);
  if (got2 == Got::kStop) return false;
  if (got1 == Got::kLine) c->new_window.Append(c->pool.Copy(line1));
  if (got2 == Got::kLine) c->old_window.Append(c->pool.Copy(line2));
  return true;
}

void Resynchronise(Comparison* c, std::string_view line1, std::string_view line2) {
  c->new_window.Append(c->pool.Copy(line1));
  c->old_window.Append(c->pool.Copy(line2));
  std::optional<Match> match;
  while (!match && !(c->current.AtEnd() && c->kept.AtEnd())) {
    if (c->new_window.size() == kWindowLimit || c->old_window.size() == kWindowLimit) {
      c->stop = Stopped(BodyOutcome::kResyncFailed);
      return;
    }
    if (!LookAheadStep(c)) return;
    match = FindMatch(*c);
  }
  if (match) {
    WriteBlock(c, *match);
  } else {
    WriteUnmatchedTail(c);
  }
}

void ComparePair(Comparison* c) {
  std::string_view line1;
  std::string_view line2;
  const Got got1 = ReadListLine(c, &c->current, &line1);
  if (got1 == Got::kStop) return;
  const Got got2 = ReadListLine(c, &c->kept, &line2);
  if (got2 == Got::kStop) return;
  if (got1 != Got::kLine || got2 != Got::kLine) {
    // One list has ended; a kept line read here is dropped.
    WriteTail(c, got1 == Got::kLine ? std::vector{line1} : std::vector<std::string_view>{});
  } else if (line1 == line2) {
    c->run_size += CountedSize(line1);
  } else {
    Resynchronise(c, line1, line2);
  }
}

// What follows a list's text: the bytes from its first Ctrl-Z to the end of
// the file, read a block at a time from the reader's end on.
class Rest {
 public:
  explicit Rest(const Source& source) : file_(source.file), at_(source.reader.text_end()) {}

  // The next block, empty at the end; a failed read gives its error number.
  [[nodiscard]] int Next(std::string_view* block) {
    std::size_t got = 0;
    int error = file_->Seek(at_);
    if (error == platform::kOk) error = file_->Read(buffer_, sizeof buffer_, &got);
    at_ += static_cast<std::int64_t>(got);
    *block = std::string_view(buffer_, got);
    return error;
  }

 private:
  platform::File* file_;
  std::int64_t at_;
  char buffer_[kWriteBufferSize];
};

bool RestsEqual(Comparison* c) {
  auto current = std::make_unique<Rest>(c->current);
  auto kept = std::make_unique<Rest>(c->kept);
  for (;;) {
    std::string_view a, b;
    if (const int error = current->Next(&a); error != platform::kOk) {
      c->stop = Stopped(BodyOutcome::kReadError, error);
      return false;
    }
    if (const int error = kept->Next(&b); error != platform::kOk) {
      c->stop = Stopped(BodyOutcome::kReadError, error);
      return false;
    }
    if (a != b) return false;
    if (a.empty()) return true;
  }
}

void CopyCurrentRest(Comparison* c) {
  auto rest = std::make_unique<Rest>(c->current);
  for (;;) {
    std::string_view block;
    if (const int error = rest->Next(&block); error != platform::kOk) {
      c->stop = Stopped(BodyOutcome::kReadError, error);
      return;
    }
    if (block.empty()) return;
    c->out.Put(block);
  }
}

// Bytes behind a Ctrl-Z are no lines, but the list is rebuilt byte for byte
// all the same. The end record leaves them to the old list's rest, which is
// right only when both rests are equal; otherwise, and behind a tail, the
// current list's rest is carried as tail text.
void WriteBodyEnd(Comparison* c) {
  if (!c->tail_written && !RestsEqual(c) && !c->stop) {
    if (c->run_size > 0) WriteBlockRecords(c, c->run_size, 0, 0);
    c->out.Record(diff::kTailRecord);
    c->tail_written = true;
  }
  if (c->tail_written && !c->stop) CopyCurrentRest(c);
  if (!c->stop) c->out.Record(diff::kEndRecord);
}

BodyResult Finish(Comparison* c) {
  BodyResult result = c->stop.value_or(BodyResult{});
  result.blocks = c->block_count;
  result.new_count = c->new_window.size();
  result.old_count = c->old_window.size();
  if (result.outcome == BodyOutcome::kWritten || result.outcome == BodyOutcome::kReadError) {
    c->out.Flush();
  }
  return result;
}

}  // namespace

SplitBlock SplitChangeBlock(std::int64_t copy, std::int32_t skip, std::int32_t insert) {
  constexpr std::int64_t kMaxSum = std::numeric_limits<std::int32_t>::max();
  assert(std::int64_t{skip} + insert <= kMaxSum - kCopyChunk);
  SplitBlock split;
  if (const std::int64_t excess = copy + skip + insert - kMaxSum; excess > 0) {
    split.chunks = (excess + kCopyChunk - 1) / kCopyChunk;
  }
  split.last = diff::DiffBlock{static_cast<std::int32_t>(copy - split.chunks * kCopyChunk), skip, insert};
  return split;
}

BodyResult WriteChangeBody(platform::File* current, platform::File* kept, platform::File* diff,
                           const std::function<void(std::int32_t)>& show_blocks) {
  Comparison c(current, kept, diff, show_blocks);
  for (Source* source : {&c.current, &c.kept}) {
    if (const int error = source->reader.Start(); error != platform::kOk) {
      c.stop = Stopped(BodyOutcome::kReadError, error);
      return Finish(&c);
    }
  }
  while (!c.stop && !c.tail_written && !(c.current.AtEnd() && c.kept.AtEnd())) ComparePair(&c);
  if (!c.stop) WriteBodyEnd(&c);
  return Finish(&c);
}

}  // namespace kob::make
