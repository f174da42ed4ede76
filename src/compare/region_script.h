// The body of a change diff, written region by region (region_log.h) while
// the look-ahead finds them.
//
// RegionStyle::kLookAhead writes the look-ahead's own blocks, record for
// record as it writes them itself, in every region where they are not
// plainly wasteful; a region where they may be (they insert kWasteMargin
// bytes more than every whole-line body must, and more than twice as much)
// is aligned anew on whole lines (anchored_compare.h), and where that is
// plainly smaller, it is written instead. RegionStyle::kBytes aligns every
// region anew unless the look-ahead's blocks insert no more than any
// alignment must, takes the cheaper of both, and refines every changed
// stretch to the bytes that differ (stretch_refine.h). Between regions the
// body copies the kept copy.
//
// A region is held in memory, both its stretches, up to the bytes given; a
// larger one is written as the look-ahead's blocks by default, and taken in
// pieces side by side with kBytes. Where a region (or piece) was cut from
// what follows, its last changed stretch may reach beyond it, half seen (an
// inserted area whose lines lie further on): then it is left out, and the
// look-ahead is to go on from its start (Write's result), or the next piece
// begins there.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compare/line_compare.h"
#include "compare/region_log.h"
#include "compare/replace.h"
#include "compare/stretch_refine.h"

namespace kob::compare {

class BodyWriter;
class ListFile;

// The bytes of one side of a piece, read into memory that is kept for the
// next piece.
class PieceBuffer {
 public:
  // Reads `size` bytes at `at`; zeros after a failed read.
  void Read(ListFile* file, std::int64_t at, std::int64_t size);
  std::string_view bytes() const { return {data_.get(), size_}; }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
};

enum class RegionStyle {
  kLookAhead,  // the look-ahead's blocks, unless plainly wasteful
  kBytes,      // the bytes that differ
};

class RegionWriter {
 public:
  // `out` is positioned where the body begins; everything stays owned by the
  // caller. `memory_bytes` bounds what one side of a region takes in memory.
  RegionWriter(ListFile* current, ListFile* kept, RegionStyle style, std::int64_t memory_bytes,
               BodyWriter* out);

  // Writes the changes of the next region in list order; where the
  // look-ahead is to go on, when not behind the region.
  std::optional<Resume> Write(const Region& region);

  // Writes the body's end behind the last region: the rest of the current
  // list behind its text where a tail was written or the lists' rests
  // differ, and the end record. After a failed read of either list the
  // body is unspecified.
  void Finish(const TextEnds& ends);

  // Regions written otherwise than as the look-ahead's blocks.
  int rewritten() const { return rewritten_; }
  // The body's size had every region been written as the look-ahead's
  // blocks; valid after Finish. Where no cascade was cut short, that is the
  // look-ahead's body.
  std::int64_t look_ahead_bytes() const { return look_ahead_bytes_; }

 private:
  struct Aligned {
    std::vector<Replace> stretches;
    std::optional<Replace> carried;  // the half-seen last stretch, left out
  };

  std::optional<Resume> WriteByDefault(const Region& region);
  std::optional<Resume> WriteBytes(const Region& region);
  template <typename PieceDone>
  void AlignPieces(const Region& region, const PieceDone& done);
  void WriteRefined(const std::vector<Replace>& stretches, const Replace& piece);
  void WriteRefinedBlocks(const std::vector<Replace>& blocks);
  Aligned Realigned(const Replace& piece, bool continues) const;
  static std::int64_t Cost(const std::vector<Replace>& stretches, std::int64_t old_at);
  static std::int64_t LookAheadCost(const Region& region, std::int64_t old_at);
  void WriteLookAhead(const Region& region);
  void WriteHunks(std::vector<Replace>& hunks, const Replace& piece);
  void WritePending();
  void WriteHeldBlocks(std::size_t count);
  void WriteText(std::int64_t from, std::int64_t to, bool tail);
  void WriteTail(const TextEnds& ends, std::int64_t current_size);
  std::int64_t LastEnd() const { return pending_.empty() ? old_at_ : pending_.back().old_end(); }
  // A read of either list failed: nothing more is written (list_file.h).
  bool Failed() const;

  ListFile* current_;
  ListFile* kept_;
  RegionStyle style_;
  std::int64_t memory_bytes_;
  BodyWriter* out_;
  std::int64_t old_at_ = 0;  // where the last change written ended in the kept copy
  std::int64_t new_at_ = 0;  // and in the current list
  PieceBuffer old_bytes_;    // the piece held
  PieceBuffer new_bytes_;
  std::optional<Resume> carry_;  // where the last piece aligned ended half seen
  // The last changes, held back with their text: a tail may take their
  // place at the end.
  std::vector<Replace> pending_;
  std::string pending_text_;
  std::vector<Replace> hunks_;  // of the piece at hand
  bool tail_written_ = false;   // the look-ahead's tail
  int rewritten_ = 0;
  std::int64_t look_ahead_bytes_ = 0;
  std::int64_t look_ahead_at_ = 0;  // where its last block ended in the kept copy
  bool look_ahead_tail_ = false;
};

}  // namespace kob::compare
