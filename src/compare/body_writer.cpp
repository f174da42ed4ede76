/*
 * Turns copy, skip and insert lengths and their text into the records and bytes of a diff body,
 * and counts them in written_. Block announces how much text is to follow, and the text calls must
 * supply exactly that much before the next Block, Copy or End. Output passes through Put, which
 * counts it, and then Emit, which buffers it for the file; between HoldBack and WriteHeld, records
 * and the places of file stretches wait in memory instead. Once discarding() holds, bytes are only
 * counted.
 */
#include "compare/body_writer.h"

#include <algorithm>
#include <cassert>
#include <limits>

#include "compare/list_file.h"
#include "frame/errors.h"
#include "platform/file.h"

namespace kob::compare {
namespace {

using diff::DiffBlock;
using diff::kBlockSize;

constexpr std::size_t kBufferSize = std::size_t{64} * 1024;
constexpr std::int64_t kMaxSum = std::numeric_limits<std::int32_t>::max();

std::int32_t Narrow(std::int64_t value) { return static_cast<std::int32_t>(value); }

}  // namespace

SplitBlock SplitChangeBlock(std::int64_t copy, std::int32_t skip, std::int32_t insert) {
  // This bound keeps the last record's copy from going negative: the chunks taken off leave a sum
  // above kMaxSum - kCopyChunk, which skip and insert alone cannot exceed.
  assert(std::int64_t{skip} + insert <= kMaxSum - kCopyChunk);
  SplitBlock split;
  if (const std::int64_t excess = copy + skip + insert - kMaxSum; excess > 0) {
    // Rounds up: an excess of 1 takes one chunk, an excess of kCopyChunk + 1 takes two.
    split.chunks = (excess + kCopyChunk - 1) / kCopyChunk;
  }
  split.last = DiffBlock{Narrow(copy - split.chunks * kCopyChunk), skip, insert};
  return split;
}

std::int64_t CopyRecordBytes(std::int64_t copy) {
  return (SplitChangeBlock(copy, 0, 0).chunks + 1) * static_cast<std::int64_t>(kBlockSize);
}

// Counts records only, not their text, and has to split just as Block and PutText do. With copy 0,
// a skip of kMaxSum + 1 and an insert of 5 it gives 2 + 1 records.
std::int64_t BlockRecordBytes(std::int64_t copy, std::int64_t skip, std::int64_t insert) {
  const auto record = static_cast<std::int64_t>(kBlockSize);
  if (skip + insert <= kMaxSum - kCopyChunk) {
    return (SplitChangeBlock(copy, Narrow(skip), Narrow(insert)).chunks + 1) * record;
  }
  const auto pieces = [](std::int64_t bytes) { return (bytes + kMaxSum - 1) / kMaxSum; };
  // CopyRecordBytes counts one record even for a copy of 0, hence the test.
  return (copy > 0 ? CopyRecordBytes(copy) : 0) + (pieces(skip) + pieces(insert)) * record;
}

BodyWriter::BodyWriter(platform::File* diff, std::int64_t write_limit)
    : file_(diff), write_limit_(write_limit), off_(write_limit == kNoBody) {
  if (!off_) buffer_.reserve(kBufferSize);
}

// A block whose removed and inserted stretches fit one record is split as
// SplitChangeBlock says. A larger one goes out as its unchanged run alone,
// then (0, skip, 0) pieces, then (0, 0, insert) pieces, each piece's text
// behind its record.
void BodyWriter::Block(std::int64_t copy, std::int64_t skip, std::int64_t insert) {
  if (off_) return;
  assert(record_text_left_ == 0 && block_text_left_ == 0 && (skip > 0 || insert > 0));
  if (skip + insert <= kMaxSum - kCopyChunk) {
    const SplitBlock split = SplitChangeBlock(copy, Narrow(skip), Narrow(insert));
    for (std::int64_t k = 0; k < split.chunks; ++k) Record(DiffBlock{kCopyChunk, 0, 0});
    Record(split.last);
    record_text_left_ = insert;
    return;
  }
  if (copy > 0) Copy(copy);
  for (; skip > 0; skip -= std::min(skip, kMaxSum)) Record(DiffBlock{0, Narrow(std::min(skip, kMaxSum)), 0});
  // No insert record goes out yet; PutText writes each one when its text is due, so that record
  // and text stay adjacent.
  block_text_left_ = insert;
}

void BodyWriter::Text(std::string_view bytes) {
  // Ends any holding first, so that these bytes go to the buffer and are not copied into
  // held_records_.
  WriteHeld();
  PutText(bytes.data(), nullptr, 0, static_cast<std::int64_t>(bytes.size()));
}

void BodyWriter::CountText(std::int64_t size) {
  assert(discarding());
  PutText(nullptr, nullptr, 0, size);
}

void BodyWriter::TextAt(ListFile* file, std::int64_t from, std::int64_t to) {
  PutText(nullptr, discarding() ? nullptr : file, from, to - from);
}

// Takes text from memory, from a file or, with neither, just its size. Calls and records need not
// line up: an insert of kMaxSum + 10 gets a record for kMaxSum and, once that is filled, another
// for 10, even within one call.
void BodyWriter::PutText(const char* bytes, ListFile* file, std::int64_t at, std::int64_t size) {
  if (off_) return;
  while (size > 0) {
    if (record_text_left_ == 0) {
      assert(block_text_left_ > 0);
      record_text_left_ = std::min(block_text_left_, kMaxSum);
      block_text_left_ -= record_text_left_;
      Record(DiffBlock{0, 0, Narrow(record_text_left_)});
    }
    const std::int64_t take = std::min(record_text_left_, size);
    if (bytes != nullptr) {
      Put(std::string_view(bytes, static_cast<std::size_t>(take)));
      bytes += take;
    } else if (file != nullptr) {
      PutStretch(file, at, take);
      at += take;
    } else {
      written_ += take;
    }
    record_text_left_ -= take;
    size -= take;
  }
}

// The bytes [at, at + size) of `file` as text: held back by their place, or
// read and written.
void BodyWriter::PutStretch(ListFile* file, std::int64_t at, std::int64_t size) {
  if (holding_ && !discarding()) {
    // Counted now although it is read later, so the limit can be passed and the stretch dropped
    // without reading it. Until then the file must stay open to reading, with these bytes
    // unchanged.
    written_ += size;
    if (discarding()) {
      DropHeld();
      return;
    }
    // The current size of held_records_ marks how many record bytes come before this stretch.
    held_texts_.push_back(HeldText{held_records_.size(), file, at, size});
    if (held_records_.size() + held_texts_.size() * sizeof(HeldText) > held_limit_) WriteHeld();
    return;
  }
  ForEachPiece(file, at, at + size, [this](std::string_view piece) { Put(piece); });
}

void BodyWriter::Copy(std::int64_t copy) {
  if (off_) return;
  assert(copy > 0 && record_text_left_ == 0 && block_text_left_ == 0);
  const SplitBlock split = SplitChangeBlock(copy, 0, 0);
  for (std::int64_t k = 0; k < split.chunks; ++k) Record(DiffBlock{kCopyChunk, 0, 0});
  Record(split.last);
}

void BodyWriter::Tail() {
  if (!off_) Record(diff::kTailRecord);
}

// Tail text has no announced length, so it bypasses PutText and its counters.
void BodyWriter::TailText(std::string_view bytes) {
  WriteHeld();
  if (!off_) Put(bytes);
}

void BodyWriter::TailTextAt(ListFile* file, std::int64_t from, std::int64_t to) {
  if (off_) return;
  if (discarding()) {
    written_ += to - from;
  } else {
    PutStretch(file, from, to - from);
  }
}

void BodyWriter::CountTailText(std::int64_t size) {
  assert(discarding());
  if (!off_) written_ += size;
}

void BodyWriter::End() {
  if (off_) return;
  assert(record_text_left_ == 0 && block_text_left_ == 0);
  Record(diff::kEndRecord);
}

void BodyWriter::Flush() {
  // Held records and stretches are not in buffer_ and need WriteHeld first. When discarding,
  // nothing more is written, but what earlier flushes wrote stays in the file.
  if (buffer_.empty() || discarding()) return;
  frame::CheckIo(file_->Write(buffer_.data(), buffer_.size()));
  buffer_.clear();
}

void BodyWriter::Record(const DiffBlock& block) {
  const diff::BlockBytes bytes = diff::EncodeBlock(block);
  Put(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void BodyWriter::HoldBack(std::size_t held_bytes) {
  holding_ = !off_ && !discarding();
  held_limit_ = held_bytes;
}

// The held records and stretches in their order; a stretch is read from its
// file.
void BodyWriter::WriteHeld() {
  if (!holding_) return;
  // Cleared before the output starts; Emit is used below because Put would count the bytes a
  // second time.
  holding_ = false;
  if (discarding()) {
    DropHeld();
    return;
  }
  std::size_t written_records = 0;
  const auto records_up_to = [&](std::size_t end) {
    Emit(std::string_view(held_records_).substr(written_records, end - written_records));
    written_records = end;
  };
  // With 24 held record bytes and one stretch whose records_end is 12, this emits bytes 0 to 11,
  // the stretch, then bytes 12 to 23.
  for (const HeldText& text : held_texts_) {
    records_up_to(text.records_end);
    ForEachPiece(text.file, text.from, text.from + text.size,
                 [this](std::string_view piece) { Emit(piece); });
  }
  records_up_to(held_records_.size());
  DropHeld();
}

void BodyWriter::DropHeld() {
  holding_ = false;
  held_records_.clear();
  held_records_.shrink_to_fit();
  held_texts_.clear();
  held_texts_.shrink_to_fit();
}

void BodyWriter::Put(std::string_view bytes) {
  // Counting goes on while discarding, so written_ still grows by the full size of what is left
  // out.
  written_ += static_cast<std::int64_t>(bytes.size());
  if (discarding()) {
    buffer_.clear();
    if (holding_) DropHeld();
    return;
  }
  if (holding_) {
    held_records_.append(bytes);
    if (held_records_.size() + held_texts_.size() * sizeof(HeldText) > held_limit_) WriteHeld();
    return;
  }
  Emit(bytes);
}

// Bytes counted already, into the buffer or straight to the file.
void BodyWriter::Emit(std::string_view bytes) {
  // Flushing first keeps the order: a piece of kBufferSize or more finds the buffer empty and can
  // go straight to the file, and a smaller one fits the reserved space.
  if (buffer_.size() + bytes.size() > kBufferSize) Flush();
  if (bytes.size() >= kBufferSize) {
    frame::CheckIo(file_->Write(bytes.data(), bytes.size()));
    return;
  }
  buffer_.append(bytes);
}

}  // namespace kob::compare
