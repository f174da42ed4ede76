#include "compare/region_script.h"

#include <algorithm>
#include <cstring>

#include "compare/anchored_compare.h"
#include "compare/body_writer.h"
#include "compare/line_hash.h"
#include "compare/list_file.h"
#include "diff/diff_file.h"

namespace kob::compare {
namespace {

constexpr auto kRecord = static_cast<std::int64_t>(diff::kBlockSize);
// Where the look-ahead's blocks insert no more than this beyond what every
// whole-line body must, no alignment can do better on whole lines.
constexpr std::int64_t kRealignSlack = 64;

bool Wasteful(std::int64_t body, std::int64_t other) {
  return body >= 2 * other && body - other >= kWasteMargin;
}

// No more than a body of whole lines spends on a region: a region too
// large to bound exactly still has its least inserts, so that a region that
// no alignment can make plainly smaller is not aligned only to find that out.
std::int64_t LeastCost(const Region& region) {
  return region.least_insert > 0 ? kRecord + region.least_insert : 0;
}

// True when no alignment of whole lines can do better than the look-ahead's
// blocks: they insert no more than every such body must; or the region is
// one block, whose two sides share no line (the look-ahead compared every
// pair of them before it found its match, or its window filled up).
bool LookAheadIsBest(const Region& region) {
  return region.look_ahead_inserts - region.must_insert <= kRealignSlack ||
         (region.blocks.size() == 1 && !region.tail);
}

bool Fits(const Replace& span, std::int64_t memory_bytes) {
  return span.old_size <= memory_bytes && span.new_size <= memory_bytes;
}

}  // namespace

void PieceBuffer::Read(ListFile* file, std::int64_t at, std::int64_t size) {
  size_ = static_cast<std::size_t>(size);
  if (size_ > capacity_) {
    capacity_ = std::max(size_, capacity_ * 2);
    data_ = std::make_unique_for_overwrite<char[]>(capacity_);
  }
  if (!file->ReadExactAt(at, data_.get(), size_)) std::memset(data_.get(), 0, size_);
}

bool RegionWriter::Failed() const { return current_->failed() || kept_->failed(); }

RegionWriter::RegionWriter(ListFile* current, ListFile* kept, RegionStyle style, std::int64_t memory_bytes,
                           BodyWriter* out)
    : current_(current), kept_(kept), style_(style), memory_bytes_(memory_bytes), out_(out) {}

std::optional<Resume> RegionWriter::Write(const Region& region) {
  if (Failed()) return std::nullopt;
  look_ahead_bytes_ += LookAheadCost(region, look_ahead_at_);
  look_ahead_at_ = region.blocks.back().old_end();
  look_ahead_tail_ = region.tail;
  return style_ == RegionStyle::kLookAhead ? WriteByDefault(region) : WriteBytes(region);
}

// The look-ahead's blocks, unless an alignment on whole lines is plainly
// smaller. A region too large to hold is aligned in pieces twice: once to
// size it, once to write it.
std::optional<Resume> RegionWriter::WriteByDefault(const Region& region) {
  const std::int64_t look_ahead = LookAheadCost(region, LastEnd());
  if (LookAheadIsBest(region) || !Wasteful(look_ahead, LeastCost(region))) {
    WriteLookAhead(region);
    return std::nullopt;
  }
  std::int64_t aligned_cost = 0;
  std::int64_t old_at = LastEnd();
  bool held = false;  // the one piece is still in memory
  std::vector<Replace> hunks;
  AlignPieces(region, [&](const Aligned& aligned, const Replace& piece, bool last) {
    std::vector<Replace> whole = aligned.stretches;
    if (last && aligned.carried) whole.push_back(*aligned.carried);
    aligned_cost += Cost(whole, old_at);
    if (!whole.empty()) old_at = whole.back().old_end();
    held = last && piece.old_size == region.span.old_size && piece.new_size == region.span.new_size;
    if (held) {
      for (const Replace& stretch : aligned.stretches) AddHunk(&hunks, stretch);
    }
  });
  if (!Wasteful(look_ahead, aligned_cost)) {
    WriteLookAhead(region);
    return std::nullopt;
  }
  ++rewritten_;
  if (held) {
    WriteHunks(hunks, region.span);
    return carry_;
  }
  AlignPieces(region, [&](const Aligned& aligned, const Replace& piece, bool) {
    std::vector<Replace> piece_hunks;
    for (const Replace& stretch : aligned.stretches) AddHunk(&piece_hunks, stretch);
    WriteHunks(piece_hunks, piece);
  });
  return carry_;
}

// Refined to the bytes: the look-ahead's blocks, where they insert no more
// than every alignment must, else the cheaper of them and the alignment; a
// region too large to hold is aligned in pieces.
std::optional<Resume> RegionWriter::WriteBytes(const Region& region) {
  const bool whole = Fits(region.span, memory_bytes_);
  if (LookAheadIsBest(region)) {
    WriteRefinedBlocks(region.blocks);
    return std::nullopt;
  }
  AlignPieces(region, [&](const Aligned& aligned, const Replace& piece, bool) {
    std::vector<Replace> all = aligned.stretches;
    if (aligned.carried) all.push_back(*aligned.carried);
    if (whole && Cost(region.blocks, LastEnd()) <= Cost(all, LastEnd())) {
      carry_.reset();
      WriteRefined(region.blocks, piece);
    } else {
      ++rewritten_;
      WriteRefined(aligned.stretches, piece);
    }
  });
  return carry_;
}

// The look-ahead's blocks refined, as many at a time as memory holds.
void RegionWriter::WriteRefinedBlocks(const std::vector<Replace>& blocks) {
  std::vector<Replace> batch;
  for (std::size_t k = 0; k < blocks.size();) {
    batch.clear();
    const Replace& first = blocks[k];
    for (; k < blocks.size(); ++k) {
      const Replace& b = blocks[k];
      if (!batch.empty() && !Fits(Replace{first.old_begin, b.old_end() - first.old_begin, first.new_begin,
                                          b.new_end() - first.new_begin},
                                  memory_bytes_)) {
        break;
      }
      batch.push_back(b);
    }
    const Replace piece{first.old_begin, batch.back().old_end() - first.old_begin, first.new_begin,
                        batch.back().new_end() - first.new_begin};
    old_bytes_.Read(kept_, piece.old_begin, piece.old_size);
    new_bytes_.Read(current_, piece.new_begin, piece.new_size);
    WriteRefined(batch, piece);
  }
}

// The stretches of the piece held, each refined to the bytes that differ.
void RegionWriter::WriteRefined(const std::vector<Replace>& stretches, const Replace& piece) {
  hunks_.clear();
  RefineStats stats;
  for (const Replace& s : stretches) {
    const std::string_view old_side = old_bytes_.bytes().substr(s.old_begin - piece.old_begin, s.old_size);
    const std::string_view new_side = new_bytes_.bytes().substr(s.new_begin - piece.new_begin, s.new_size);
    RefineStretch(old_side, new_side, s.old_begin, s.new_begin, &stats, &hunks_);
  }
  WriteHunks(hunks_, piece);
}

// The region's pieces side by side, each at most memory_bytes_ a side, read
// and aligned anew; a piece whose end was half seen has the next begin
// there. Afterwards carry_ says where the look-ahead is to go on, when the
// last piece's end was half seen.
template <typename PieceDone>
void RegionWriter::AlignPieces(const Region& region, const PieceDone& done) {
  const Replace& span = region.span;
  std::int64_t old_from = span.old_begin;
  std::int64_t new_from = span.new_begin;
  for (;;) {
    const std::int64_t old_left = span.old_end() - old_from;
    const std::int64_t new_left = span.new_end() - new_from;
    const std::int64_t pieces =
        std::max<std::int64_t>((std::max(old_left, new_left) + memory_bytes_ - 1) / memory_bytes_, 1);
    const bool last = pieces == 1;
    const Replace piece{old_from, last ? old_left : old_left / pieces, new_from,
                        last ? new_left : new_left / pieces};
    old_bytes_.Read(kept_, piece.old_begin, piece.old_size);
    new_bytes_.Read(current_, piece.new_begin, piece.new_size);
    const Aligned aligned = Realigned(piece, !last || region.continues);
    carry_.reset();
    if (aligned.carried) carry_ = Resume{aligned.carried->old_begin, aligned.carried->new_begin};
    done(aligned, piece, last);
    if (last || Failed()) return;
    old_from = carry_ ? carry_->kept_at : piece.old_end();
    new_from = carry_ ? carry_->current_at : piece.new_end();
  }
}

// The stretches of the piece that an alignment of its whole lines replaces;
// a pair whose bytes differ after all is replaced like an unpaired line.
// Where the piece was cut from what follows, a last stretch in its second
// half may belong with that: it is carried.
RegionWriter::Aligned RegionWriter::Realigned(const Replace& piece, bool continues) const {
  const std::vector<std::string_view> old_lines = SplitLines(old_bytes_.bytes());
  const std::vector<std::string_view> new_lines = SplitLines(new_bytes_.bytes());
  std::vector<std::uint64_t> old_hashes;
  std::vector<std::uint64_t> new_hashes;
  old_hashes.reserve(old_lines.size());
  new_hashes.reserve(new_lines.size());
  for (const std::string_view line : old_lines) old_hashes.push_back(HashLine(line));
  for (const std::string_view line : new_lines) new_hashes.push_back(HashLine(line));
  const Alignment alignment = AlignHashes(new_hashes, old_hashes);
  Aligned aligned;
  std::int64_t old_at = piece.old_begin;
  std::int64_t new_at = piece.new_begin;
  std::size_t i = 0;  // the next old line
  Replace open{old_at, 0, new_at, 0};
  const auto close = [&] {
    if (open.old_size > 0 || open.new_size > 0) aligned.stretches.push_back(open);
    open = Replace{old_at, 0, new_at, 0};
  };
  const auto take_old_line = [&] {
    open.old_size += static_cast<std::int64_t>(old_lines[i].size());
    old_at += static_cast<std::int64_t>(old_lines[i].size());
    ++i;
  };
  for (std::size_t j = 0; j < new_lines.size(); ++j) {
    const std::uint32_t pair = alignment.kept_of_current[j];
    if (pair != kUnpaired) {
      while (i < pair) take_old_line();
      if (old_lines[i] == new_lines[j]) {
        old_at += static_cast<std::int64_t>(old_lines[i].size());
        new_at += static_cast<std::int64_t>(new_lines[j].size());
        ++i;
        close();
        continue;
      }
      take_old_line();
    }
    open.new_size += static_cast<std::int64_t>(new_lines[j].size());
    new_at += static_cast<std::int64_t>(new_lines[j].size());
  }
  while (i < old_lines.size()) take_old_line();
  close();
  if (continues && !aligned.stretches.empty()) {
    const Replace& end = aligned.stretches.back();
    if (piece.old_end() - end.old_begin <= piece.old_size / 2 &&
        piece.new_end() - end.new_begin <= piece.new_size / 2) {
      aligned.carried = end;
      aligned.stretches.pop_back();
    }
  }
  return aligned;
}

// What the stretches cost as blocks behind a change that ended at `old_at`.
std::int64_t RegionWriter::Cost(const std::vector<Replace>& stretches, std::int64_t old_at) {
  std::int64_t cost = 0;
  for (const Replace& s : stretches) {
    cost += BlockRecordBytes(s.old_begin - old_at, s.old_size, s.new_size) + s.new_size;
    old_at = s.old_end();
  }
  return cost;
}

// What the look-ahead's blocks cost; a tail as a record of its own, behind
// the unchanged run.
std::int64_t RegionWriter::LookAheadCost(const Region& region, std::int64_t old_at) {
  if (!region.tail) return Cost(region.blocks, old_at);
  std::vector<Replace> blocks(region.blocks.begin(), region.blocks.end() - 1);
  const Replace& tail = region.blocks.back();
  const std::int64_t run = tail.old_begin - (blocks.empty() ? old_at : blocks.back().old_end());
  return Cost(blocks, old_at) + (run > 0 ? CopyRecordBytes(run) : 0) + kRecord + tail.new_size;
}

// Record for record as the look-ahead writes them; their text read again
// from the current list, or only counted once the body is not written on.
void RegionWriter::WriteLookAhead(const Region& region) {
  WritePending();
  for (std::size_t k = 0; k < region.blocks.size() && !Failed(); ++k) {
    const Replace& b = region.blocks[k];
    const bool tail = region.tail && k + 1 == region.blocks.size();
    if (tail) {
      if (const std::int64_t run = b.old_begin - old_at_; run > 0) out_->Copy(run);
      out_->Tail();
      tail_written_ = true;
      WriteText(b.new_begin, b.new_end(), true);
    } else {
      out_->Block(b.old_begin - old_at_, b.old_size, b.new_size);
      WriteText(b.new_begin, b.new_end(), false);
    }
    old_at_ = b.old_end();
    new_at_ = b.new_end();
  }
}

// The current list's bytes [from, to) as a block's text or tail text, read
// again from the list, or only counted once the body is not written on.
void RegionWriter::WriteText(std::int64_t from, std::int64_t to, bool tail) {
  tail ? out_->TailTextAt(current_, from, to) : out_->TextAt(current_, from, to);
}

// The hunks of a piece, with their text, are held back until the next ones
// come, or the end: the tail may take the place of some of them.
void RegionWriter::WriteHunks(std::vector<Replace>& hunks, const Replace& piece) {
  WritePending();
  pending_.swap(hunks);  // both keep their room
  pending_text_.clear();
  for (const Replace& h : pending_) {
    pending_text_.append(new_bytes_.bytes().substr(h.new_begin - piece.new_begin, h.new_size));
  }
}

void RegionWriter::WritePending() { WriteHeldBlocks(pending_.size()); }

// The first `count` held hunks as blocks; the tail drops the others.
void RegionWriter::WriteHeldBlocks(std::size_t count) {
  std::size_t text_at = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const Replace& h = pending_[k];
    out_->Block(h.old_begin - old_at_, h.old_size, h.new_size);
    out_->Text(std::string_view(pending_text_).substr(text_at, static_cast<std::size_t>(h.new_size)));
    text_at += static_cast<std::size_t>(h.new_size);
    old_at_ = h.old_end();
    new_at_ = h.new_end();
  }
  pending_.clear();
  pending_text_.clear();
}

// Behind a tail, and where the rests behind the texts differ, the current
// list's rest goes as tail text; where the rests differ, a last change close
// to both texts' ends joins that tail.
void RegionWriter::Finish(const TextEnds& ends) {
  if (Failed()) return;  // what is written is of no use
  const std::int64_t current_size = current_->Size();
  const std::int64_t rest = current_size - ends.current;
  const bool texts_end_alike =
      rest == kept_->Size() - ends.kept && StretchesEqual(current_, ends.current, kept_, ends.kept, rest);
  // The look-ahead's own end: behind its tail the rest, else a tail of the
  // rest alone where the rests differ, and the end record.
  if (look_ahead_tail_) {
    look_ahead_bytes_ += rest;
  } else if (!texts_end_alike) {
    const std::int64_t run = ends.kept - look_ahead_at_;
    look_ahead_bytes_ += (run > 0 ? CopyRecordBytes(run) : 0) + kRecord + rest;
  }
  look_ahead_bytes_ += kRecord;
  const bool rests_equal = tail_written_ || texts_end_alike;
  if (rests_equal) {
    WritePending();
    if (tail_written_) {
      out_->TailTextAt(current_, ends.current, current_size);
    }
  } else {
    WriteTail(ends, current_size);
  }
  if (!Failed()) out_->End();
}

// The rests behind the texts differ: the current list's rest goes as tail
// text. The tail may also begin earlier, at a held change or behind the one
// before it, and take the changes and the equal runs between them as text,
// where that costs less than their records.
void RegionWriter::WriteTail(const TextEnds& ends, std::int64_t current_size) {
  struct Start {
    std::size_t blocks;  // held changes written as blocks before the tail
    std::int64_t old_at;
    std::int64_t new_at;
  };
  const auto tail_cost = [&](std::int64_t copy, std::int64_t new_at) {
    return (copy > 0 ? CopyRecordBytes(copy) : 0) + kRecord + (ends.current - new_at);
  };
  std::int64_t blocks_cost = 0;  // of the held changes before k
  std::int64_t old_at = old_at_;
  std::int64_t new_at = new_at_;
  Start best{0, old_at, new_at};
  std::int64_t best_cost = tail_cost(0, new_at);
  for (std::size_t k = 0; k <= pending_.size(); ++k) {
    const bool end = k == pending_.size();
    const std::int64_t old_from = end ? ends.kept : pending_[k].old_begin;
    const std::int64_t new_from = end ? ends.current : pending_[k].new_begin;
    if (const std::int64_t cost = blocks_cost + tail_cost(old_from - old_at, new_from); cost < best_cost) {
      best = Start{k, old_from, new_from};
      best_cost = cost;
    }
    if (end) break;
    const Replace& h = pending_[k];
    blocks_cost += BlockRecordBytes(h.old_begin - old_at, h.old_size, h.new_size) + h.new_size;
    old_at = h.old_end();
    new_at = h.new_end();
    if (const std::int64_t cost = blocks_cost + tail_cost(0, new_at); cost < best_cost) {
      best = Start{k + 1, old_at, new_at};
      best_cost = cost;
    }
  }
  WriteHeldBlocks(best.blocks);
  if (const std::int64_t run = best.old_at - old_at_; run > 0) out_->Copy(run);
  out_->Tail();
  out_->TailTextAt(current_, best.new_at, current_size);
}

}  // namespace kob::compare
