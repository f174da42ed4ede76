#include "compare/region_log.h"

#include <algorithm>
#include <cassert>
#include <utility>

namespace kob::compare {

// The bound holds every text of a region, or of a block alone as large as a
// full window of either side.
RegionLog::RegionLog(const RegionLimits& limits, RegionTaker take)
    : limits_(limits),
      take_(std::move(take)),
      bound_(2 * static_cast<std::size_t>(std::max(limits.lines, kWindowLimit))) {}

void RegionLog::Block(const Replace& block, int old_lines, int new_lines) {
  if (is_open_) {
    const std::int64_t gap = block.old_begin - open_.span.old_end();
    assert(gap >= 0 && gap == block.new_begin - open_.span.new_end());
    // Each equal line of the gap takes a byte at least.
    const bool joins = gap < kRegionGap && block.old_end() - open_.span.old_begin <= limits_.bytes &&
                       block.new_end() - open_.span.new_begin <= limits_.bytes &&
                       old_lines_ + gap + old_lines <= limits_.lines &&
                       new_lines_ + gap + new_lines <= limits_.lines;
    if (!joins) {
      Close(gap < kRegionGap);
      // The region's own alignment ended elsewhere: this block is the
      // look-ahead's from a place it no longer goes on from.
      if (resume_) return;
    } else {
      bound_.EndApart();
      open_.span.old_size = block.old_end() - open_.span.old_begin;
      open_.span.new_size = block.new_end() - open_.span.new_begin;
      old_lines_ += static_cast<int>(gap) + old_lines;
      new_lines_ += static_cast<int>(gap) + new_lines;
    }
  }
  if (!is_open_) {
    open_.span = block;
    old_lines_ = old_lines;
    new_lines_ = new_lines;
    is_open_ = true;
  }
  open_.look_ahead_inserts += block.new_size;
  open_.blocks.push_back(block);
}

// The tail joins the open region when it is close, whatever its size: it is
// the last.
void RegionLog::Tail(std::int64_t kept_at, std::int64_t current_at) {
  if (is_open_ && kept_at - open_.span.old_end() >= kRegionGap) Close(false);
  bound_.EndApart();
  if (!is_open_) {
    open_.span = Replace{kept_at, 0, current_at, 0};
    is_open_ = true;
  }
  open_.tail = true;
  open_.blocks.push_back(Replace{kept_at, 0, current_at, 0});
}

// A line alike the one it replaces counts as one that every alignment of
// whole lines must insert.
void RegionLog::Paired(const Replace& block) {
  Block(block, 1, 1);
  if (!resume_) paired_inserts_ += block.new_size;
}

// A region of one such block needs no table: what it must insert is what
// it inserts. Should another block join, its lines are counted after all.
void RegionLog::SidesApart() {
  if (!resume_ && open_.blocks.size() == 1) bound_.StartApart();
}

void RegionLog::Inserted(std::uint64_t hash, std::int64_t size) {
  if (!resume_) bound_.Inserted(hash, size);
}

void RegionLog::Removed(std::uint64_t hash, std::int64_t size) {
  if (!resume_) bound_.Removed(hash, size);
}

std::optional<Resume> RegionLog::BlockDone() {
  if (!resume_ && is_open_) {
    const std::int64_t must_insert = bound_.MustInsert() + paired_inserts_;
    const std::int64_t excess = open_.look_ahead_inserts - must_insert;
    if (!bound_.saturated() && excess >= kWasteMargin && excess >= must_insert) Close(true);
  }
  return std::exchange(resume_, std::nullopt);
}

void RegionLog::Finish(const TextEnds& ends) {
  if (!is_open_) return;
  if (open_.tail) {
    Replace& tail = open_.blocks.back();
    assert(ends.kept >= tail.old_begin && ends.current >= tail.new_begin);
    tail.old_size = ends.kept - tail.old_begin;
    tail.new_size = ends.current - tail.new_begin;
    open_.span.old_size = tail.old_end() - open_.span.old_begin;
    open_.span.new_size = tail.new_end() - open_.span.new_begin;
    open_.look_ahead_inserts += tail.new_size;
  }
  Close(false);
  assert(!resume_);
}

void RegionLog::Close(bool continues) {
  if (!is_open_) return;
  open_.must_insert = bound_.saturated() ? 0 : bound_.MustInsert() + paired_inserts_;
  open_.least_insert = bound_.LeastInsert() + paired_inserts_;
  open_.continues = continues;
  resume_ = take_(open_);
  std::vector<Replace> blocks = std::move(open_.blocks);
  blocks.clear();  // its room is kept for the next region
  open_ = Region{};
  open_.blocks = std::move(blocks);
  is_open_ = false;
  bound_.Clear();
  paired_inserts_ = 0;
}

}  // namespace kob::compare
