#include "compare/line_reader.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "compare/line_hash.h"
#include "compare/list_file.h"

namespace kob::compare {
namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kCtrlZ = 26;
constexpr std::size_t kNoEnd = static_cast<std::size_t>(-1);

}  // namespace

std::uint64_t Line::Hash() const { return span.hashed ? span.hash : HashLine(bytes); }

LineReader::LineReader(ListFile* file, std::size_t buffer_size)
    : file_(file),
      capacity_(std::max(buffer_size, kMinReadBufferSize)),
      buffer_(std::make_unique_for_overwrite<char[]>(capacity_)) {}

void LineReader::Start(std::int64_t from) {
  buffer_offset_ = from;
  read_offset_ = from;
  pos_ = end_ = filled_ = 0;
  exhausted_ = false;
  file_size_ = file_->Size();
  Fill();
}

// Keeps the unread bytes, moved to the front, and reads behind them as much
// as fits. Only the bytes before the first Ctrl-Z belong to the list. While
// more of the file follows, the last byte read is held back behind end_: it
// is no Ctrl-Z, so the text goes on past end_, and AtEnd() never waits for a
// read that would tell. A failed read ends the list with the bytes read
// before it.
void LineReader::Fill() {
  const std::size_t kept = filled_ - pos_;
  assert(kept < capacity_);
  std::memmove(buffer_.get(), buffer_.get() + pos_, kept);
  buffer_offset_ += static_cast<std::int64_t>(pos_);
  end_ -= pos_;
  pos_ = 0;
  filled_ = kept;
  if (exhausted_) return;
  // Never more than the file held at the start, so that its end is known as
  // soon as it is read.
  const std::size_t wanted = static_cast<std::size_t>(std::min<std::int64_t>(
      static_cast<std::int64_t>(capacity_ - kept), std::max<std::int64_t>(file_size_ - read_offset_, 0)));
  const std::size_t got = file_->ReadAt(read_offset_, buffer_.get() + kept, wanted);
  read_offset_ += static_cast<std::int64_t>(got);
  filled_ = kept + got;
  if (const void* ctrl_z = std::memchr(buffer_.get() + kept, kCtrlZ, got); ctrl_z != nullptr) {
    end_ = static_cast<std::size_t>(static_cast<const char*>(ctrl_z) - buffer_.get());
    exhausted_ = true;
  } else if (got < wanted || read_offset_ >= file_size_ || file_->failed()) {
    end_ = filled_;
    exhausted_ = true;
  } else {
    end_ = filled_ - 1;
  }
}

// The position behind the end of the line that begins at `from`, or kNoEnd
// when the buffer does not tell it yet: no CR or LF ahead, or a CR as the
// last byte before end_ while more follows.
std::size_t LineReader::LineEnd(std::size_t from) const {
  const char* start = buffer_.get() + from;
  const std::size_t ahead = end_ - from;
  const auto* lf = static_cast<const char*>(std::memchr(start, kLf, ahead));
  const std::size_t before_lf = lf != nullptr ? static_cast<std::size_t>(lf - start) : ahead;
  const auto* cr = static_cast<const char*>(std::memchr(start, kCr, before_lf));
  if (cr == nullptr) return lf != nullptr ? from + before_lf + 1 : kNoEnd;
  const std::size_t at = static_cast<std::size_t>(cr - buffer_.get());
  if (at + 1 < end_) return buffer_[at + 1] == kLf ? at + 2 : at + 1;
  return exhausted_ ? at + 1 : kNoEnd;
}

void LineReader::ReadLine(Line* line) {
  assert(!AtEnd());
  for (;;) {
    std::size_t end = LineEnd(pos_);
    if (end == kNoEnd && exhausted_) end = end_;  // the last line, without a line end
    if (end != kNoEnd) {
      line->span = LineSpan{buffer_offset_ + static_cast<std::int64_t>(pos_),
                            static_cast<std::int64_t>(end - pos_), 0, false};
      line->bytes = std::string_view(buffer_.get() + pos_, end - pos_);
      line->whole = true;
      pos_ = end;
      return;
    }
    if (pos_ == 0) {  // one line fills the buffer
      ReadLongLine(line);
      return;
    }
    Fill();
  }
}

// A line longer than the buffer is hashed as it passes, a buffer at a time.
// A CR at the end of what was read stays for the next round, which tells
// whether an LF follows it.
void LineReader::ReadLongLine(Line* line) {
  const std::int64_t start = buffer_offset_ + static_cast<std::int64_t>(pos_);
  LineHasher hasher;
  for (;;) {
    std::size_t end = LineEnd(pos_);
    if (end == kNoEnd && exhausted_) end = end_;
    if (end != kNoEnd) {
      hasher.Feed(std::string_view(buffer_.get() + pos_, end - pos_));
      pos_ = end;
      break;
    }
    const std::size_t keep = buffer_[end_ - 1] == kCr ? 1 : 0;
    hasher.Feed(std::string_view(buffer_.get() + pos_, end_ - keep - pos_));
    pos_ = end_ - keep;
    Fill();
  }
  const std::int64_t size = buffer_offset_ + static_cast<std::int64_t>(pos_) - start;
  line->span = LineSpan{start, size, hasher.Hash(), true};
  line->bytes = {};
  line->whole = false;
}

std::string_view LineReader::Buffered(std::int64_t offset, std::int64_t size) const {
  if (offset < buffer_offset_ || offset + size > buffer_offset_ + static_cast<std::int64_t>(end_)) return {};
  return std::string_view(buffer_.get() + (offset - buffer_offset_), static_cast<std::size_t>(size));
}

std::string_view LineReader::Ahead() const { return std::string_view(buffer_.get() + pos_, end_ - pos_); }

void LineReader::Advance(std::size_t size) {
  assert(size <= end_ - pos_);
  pos_ += size;
}

void LineReader::Refill() { Fill(); }

namespace {

// How much of `equal` (bytes that both lists hold from the same line start
// on) is whole lines whose ends the bytes already decide: up to the last LF,
// or the last CR that is not the final byte (a CR followed by anything but
// LF ends its line). Everything when both lists' texts end with these bytes.
std::size_t DecidedLines(std::string_view equal, bool both_end_here) {
  if (both_end_here) return equal.size();
  std::size_t limit = equal.size();
  if (limit > 0 && equal[limit - 1] == kCr) --limit;
  // Eight bytes at a time back to the last that holds a CR or an LF.
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  const auto has = [](std::uint64_t word, char c) {
    const std::uint64_t x = word ^ (kOnes * static_cast<unsigned char>(c));
    return ((x - kOnes) & ~x & (kOnes << 7)) != 0;
  };
  while (limit >= 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, equal.data() + limit - 8, 8);
    if (has(word, kLf) || has(word, kCr)) break;
    limit -= 8;
  }
  while (limit > 0 && equal[limit - 1] != kLf && equal[limit - 1] != kCr) --limit;
  return limit;
}

}  // namespace

std::int64_t PassEqualLines(LineReader* a, LineReader* b) {
  std::int64_t passed = 0;
  for (;;) {
    for (LineReader* r : {a, b}) {
      if (!r->exhausted() && r->Ahead().size() < r->capacity() / 2) r->Refill();
    }
    const std::string_view x = a->Ahead();
    const std::string_view y = b->Ahead();
    const std::size_t both = std::min(x.size(), y.size());
    if (both == 0) return passed;
    const std::size_t agree = FirstDifference(x.data(), y.data(), both);
    const bool both_end = agree == x.size() && agree == y.size() && a->exhausted() && b->exhausted();
    const std::size_t lines = DecidedLines(x.substr(0, agree), both_end);
    a->Advance(lines);
    b->Advance(lines);
    passed += static_cast<std::int64_t>(lines);
    if (agree < both || lines == 0) return passed;
  }
}

}  // namespace kob::compare
