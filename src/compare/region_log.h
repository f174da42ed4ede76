// The regions of a look-ahead's body (line_compare.h): its change blocks,
// grouped where only a short equal run lies between them. A region is where
// a better alignment than the look-ahead's may be found: a look-ahead that
// matched a repeated line (a separator, a blank line) too early writes a
// cascade of blocks close together, each sending again what the one before
// removed.
//
// A region grows while its blocks lie less than kRegionGap bytes apart and
// it stays within the limits given; beyond them the next block opens a new
// region. For each region the log keeps its stretches of both lists, the
// look-ahead's blocks in it, how much they insert, and the least any
// whole-line body must insert there (line_bound.h; for a region of one
// block whose sides the look-ahead told apart, SidesApart, what the block
// inserts, found without the bound's table). A region whose blocks insert
// kWasteMargin bytes more than that, and more than twice it, is closed at
// once: a cascade, which its user may align anew and have the look-ahead go
// on behind.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "compare/line_bound.h"
#include "compare/line_compare.h"
#include "compare/replace.h"

namespace kob::compare {

// Blocks closer than this (the equal bytes between them) share a region.
inline constexpr std::int64_t kRegionGap = 1024;
// A body that sends this many bytes more than another, and twice as much,
// is plainly wasteful.
inline constexpr std::int64_t kWasteMargin = 4096;

struct Region {
  Replace span;                 // both stretches; a tail's run to the texts' ends
  std::vector<Replace> blocks;  // the look-ahead's, in order; a tail's last
  std::int64_t look_ahead_inserts = 0;
  std::int64_t must_insert = 0;  // by every whole-line body, 0 when not bounded
  // No more than every whole-line body inserts: must_insert where bounded,
  // else a smaller bound (line_bound.h LeastInsert).
  std::int64_t least_insert = 0;
  bool tail = false;       // the last block is the look-ahead's tail, to both texts' ends
  bool continues = false;  // the next region was cut from it, or the look-ahead goes on in it
};

struct RegionLimits {
  std::int64_t bytes = 0;  // of each side's stretch, where blocks are joined
  int lines = 0;           // of each side, where blocks are joined
};

// Where the lists' texts end.
struct TextEnds {
  std::int64_t current = 0;
  std::int64_t kept = 0;
};

// Takes each region once it is whole, in list order (the region is the
// log's again afterwards); may have the look-ahead go on elsewhere (only
// while it has not ended).
using RegionTaker = std::function<std::optional<Resume>(const Region&)>;

class RegionLog : public BlockSink {
 public:
  RegionLog(const RegionLimits& limits, RegionTaker take);

  void Block(const Replace& block, int old_lines, int new_lines) override;
  void Tail(std::int64_t kept_at, std::int64_t current_at) override;
  void Inserted(std::uint64_t hash, std::int64_t size) override;
  void Removed(std::uint64_t hash, std::int64_t size) override;
  void SidesApart() override;
  void Paired(const Replace& block) override;
  std::optional<Resume> BlockDone() override;

  // The look-ahead has ended: closes the last region, a tail's with `ends`.
  void Finish(const TextEnds& ends);

 private:
  void Close(bool continues);

  RegionLimits limits_;
  RegionTaker take_;
  Region open_;
  bool is_open_ = false;
  int old_lines_ = 0;
  int new_lines_ = 0;
  LineBound bound_;
  std::int64_t paired_inserts_ = 0;  // of blocks of one line alike, not in the bound
  // Where the look-ahead is to go on, once its current block is done; the
  // block's lines are not counted meanwhile.
  std::optional<Resume> resume_;
};

}  // namespace kob::compare
