// Writing the body of a change diff (diff/diff_file.h): change blocks with
// their text, the tail record and the end record, through one buffer.
//
// Counts are 64-bit here. A record's three fields must add up to a signed
// 32-bit number, so a block whose counts are larger goes out as several
// records that a receiver applies to the same effect: unchanged runs ahead
// in blocks (kCopyChunk, 0, 0), removed and inserted stretches in pieces.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "diff/diff_file.h"

namespace kob::platform {
class File;
}

namespace kob::compare {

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

  // An unchanged run alone, in front of the tail record; `copy` above 0.
  void Copy(std::int64_t copy);

  // The tail record; the tail text follows through TailText().
  void Tail();
  void TailText(std::string_view bytes);
  void CountTailText(std::int64_t size);

  // The end record. Flush() writes out what the buffer holds.
  void End();
  void Flush();

  // Bytes of the body so far, buffered ones included.
  std::int64_t written() const { return written_; }
  // True once the body grew beyond its write limit.
  bool discarding() const { return written_ > write_limit_ || off_; }

 private:
  void Record(const diff::DiffBlock& block);
  // The text's bytes, or only their number when `bytes` is null.
  void PutText(const char* bytes, std::int64_t size);
  void Put(std::string_view bytes);

  platform::File* file_;
  std::int64_t write_limit_;
  bool off_;  // kNoBody: every call does nothing
  std::string buffer_;
  std::int64_t written_ = 0;
  std::int64_t record_text_left_ = 0;  // text still due to the record written last
  std::int64_t block_text_left_ = 0;   // text due to further records of the same block
};

}  // namespace kob::compare
