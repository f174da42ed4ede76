// Writing the body of a change diff (diff/diff_file.h): change blocks with
// their text, the tail record and the end record, through one buffer.
//
// Counts are 64-bit here. A record's three fields must add up to a signed
// 32-bit number, so a block whose counts are larger goes out as several
// records that a receiver applies to the same effect: unchanged runs ahead
// in blocks (kCopyChunk, 0, 0), removed and inserted stretches in pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "diff/diff_file.h"

namespace kob::platform {
class File;
}

namespace kob::compare {

class ListFile;

// An unchanged run longer than one record can carry goes ahead in blocks of
// this size.
inline constexpr std::int32_t kCopyChunk = 1 << 30;

struct SplitBlock {
  std::int64_t chunks = 0;  // blocks (kCopyChunk, 0, 0) that go first
  diff::DiffBlock last;     // then the block itself, with the rest of the run
};

// The records of the change block (copy, skip, insert). A block that fits
// gives no chunk and itself unchanged; skip + insert must stay below
// 2^31 - kCopyChunk.
SplitBlock SplitChangeBlock(std::int64_t copy, std::int32_t skip, std::int32_t insert);

// The bytes of the records that BodyWriter writes for Block(copy, skip,
// insert) (the text not counted), and for Copy(copy).
std::int64_t BlockRecordBytes(std::int64_t copy, std::int64_t skip, std::int64_t insert);
std::int64_t CopyRecordBytes(std::int64_t copy);

// The write limit of a BodyWriter that writes and counts nothing.
inline constexpr std::int64_t kNoBody = -1;

class BodyWriter {
 public:
  // `diff` is open for writing where the body begins; it stays owned by the
  // caller. A failed write is a run-time error (frame::CheckIo). A body
  // that grows beyond `write_limit` bytes is not written on, only counted.
  // With kNoBody nothing is written nor counted, and `diff` may be null.
  explicit BodyWriter(platform::File* diff,
                      std::int64_t write_limit = std::numeric_limits<std::int64_t>::max());

  // A change block: `copy` bytes of the old list taken, `skip` passed over,
  // `insert` bytes of text that Text() must give next, in one or more
  // calls. At least one of skip and insert is above 0.
  void Block(std::int64_t copy, std::int64_t skip, std::int64_t insert);
  void Text(std::string_view bytes);
  // Text that is only counted: `size` bytes, while discarding().
  void CountText(std::int64_t size);

  // Text that is the bytes [from, to) of `file`, read from it; only counted
  // while discarding().
  void TextAt(ListFile* file, std::int64_t from, std::int64_t to);

  // An unchanged run alone, in front of the tail record; `copy` above 0.
  void Copy(std::int64_t copy);

  // The tail record; the tail text follows through TailText() or
  // TailTextAt().
  void Tail();
  void TailText(std::string_view bytes);
  void CountTailText(std::int64_t size);
  void TailTextAt(ListFile* file, std::int64_t from, std::int64_t to);

  // The end record. Flush() writes out what the buffer holds.
  void End();
  void Flush();

  // Holds the body back instead of writing it: its records, and the
  // stretches that TextAt() and TailTextAt() give, by their place, as long
  // as that takes at most `held_bytes` of memory and no text comes as bytes;
  // then what is held is written, and the rest as it comes. WriteHeld()
  // writes what is held and ends holding back. A body that grows beyond the
  // write limit while held back has cost no write at all; written() counts
  // a held body as written.
  void HoldBack(std::size_t held_bytes);
  void WriteHeld();

  // Bytes of the body so far, buffered ones included.
  std::int64_t written() const { return written_; }
  // True once the body grew beyond its write limit.
  bool discarding() const { return written_ > write_limit_ || off_; }

 private:
  // A stretch of text held back by its place, behind the first
  // `records_end` bytes of held records.
  struct HeldText {
    std::size_t records_end = 0;
    ListFile* file = nullptr;
    std::int64_t from = 0;
    std::int64_t size = 0;
  };

  void Record(const diff::DiffBlock& block);
  // The text's bytes; or, when `bytes` is null, the bytes of `file` from
  // `at` on, or only their number when `file` is null too.
  void PutText(const char* bytes, ListFile* file, std::int64_t at, std::int64_t size);
  void PutStretch(ListFile* file, std::int64_t at, std::int64_t size);
  void Put(std::string_view bytes);
  void Emit(std::string_view bytes);
  void DropHeld();

  platform::File* file_;
  std::int64_t write_limit_;
  bool off_;  // kNoBody: every call does nothing
  std::string buffer_;
  std::int64_t written_ = 0;
  std::int64_t record_text_left_ = 0;  // text still due to the record written last
  std::int64_t block_text_left_ = 0;   // text due to further records of the same block
  bool holding_ = false;
  std::size_t held_limit_ = 0;
  std::string held_records_;
  std::vector<HeldText> held_texts_;
};

}  // namespace kob::compare
