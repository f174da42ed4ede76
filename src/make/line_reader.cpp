#include "make/line_reader.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "platform/error_number.h"
#include "platform/file.h"

namespace kob::make {
namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kCtrlZ = 26;

const char* FindByte(const char* from, char byte, std::size_t size) {
  return static_cast<const char*>(std::memchr(from, byte, size));
}

}  // namespace

LineReader::LineReader(platform::File* file, std::size_t buffer_size)
    : file_(file),
      capacity_(std::max(buffer_size, kMinReadBufferSize)),
      buffer_(std::make_unique_for_overwrite<char[]>(capacity_)) {}

int LineReader::Start() {
  if (const int error = file_->Position(&buffer_offset_); error != platform::kOk) return error;
  return Fill();
}

// Keeps the unread bytes, moved to the front, and reads behind them as much
// as fits. Only the bytes before the first Ctrl-Z belong to the list.
int LineReader::Fill() {
  const std::size_t kept = end_ - pos_;
  std::memmove(buffer_.get(), buffer_.get() + pos_, kept);
  buffer_offset_ += static_cast<std::int64_t>(pos_);
  pos_ = 0;
  end_ = kept;
  const std::size_t wanted = capacity_ - kept;
  std::size_t got = 0;
  if (const int error = file_->Read(buffer_.get() + kept, wanted, &got); error != platform::kOk) {
    return error;
  }
  if (const char* ctrl_z = FindByte(buffer_.get() + kept, kCtrlZ, got); ctrl_z != nullptr) {
    end_ = static_cast<std::size_t>(ctrl_z - buffer_.get());
    exhausted_ = true;
  } else {
    end_ = kept + got;
    exhausted_ = got < wanted;
  }
  return platform::kOk;
}

// Invariant kept by every public call: unless the list is exhausted, at least
// kMinReadBufferSize bytes lie ahead, so a line of up to 255 characters, its
// CR LF and the byte that tells whether the list ends are all in the buffer.
int LineReader::FillIfShort() {
  if (exhausted_ || end_ - pos_ >= kMinReadBufferSize) return platform::kOk;
  return Fill();
}

int LineReader::ReadLine(std::string_view* line) {
  assert(!AtEnd());
  *line = {};
  if (const int error = FillIfShort(); error != platform::kOk) return error;
  const char* start = buffer_.get() + pos_;
  const std::size_t ahead = end_ - pos_;
  const char* cr = FindByte(start, kCr, std::min(ahead, kMaxLineLength + 1));
  if (cr == nullptr && ahead > kMaxLineLength) return ReadLongLine(line);
  ++lines_read_;
  if (cr == nullptr) {
    assert(exhausted_);
    *line = std::string_view(start, ahead);
    pos_ = end_;
    NoteIrregular(IrregularKind::kUnendedLine);
    return platform::kOk;
  }
  *line = std::string_view(start, static_cast<std::size_t>(cr - start));
  pos_ += line->size() + 1;
  // By the invariant the byte after the CR is in the buffer unless the list
  // ends right behind the CR.
  if (pos_ < end_ && buffer_[pos_] == kLf) {
    ++pos_;
  } else {
    NoteIrregular(IrregularKind::kLoneCr);
  }
  return platform::kOk;
}

// The line is copied aside, so that skipping its rest may refill the buffer.
int LineReader::ReadLongLine(std::string_view* line) {
  ++lines_read_;
  NoteIrregular(IrregularKind::kLongLine);
  std::memcpy(long_line_, buffer_.get() + pos_, kMaxLineLength);
  pos_ += kMaxLineLength;
  for (;;) {
    if (const char* cr = FindByte(buffer_.get() + pos_, kCr, end_ - pos_); cr != nullptr) {
      pos_ = static_cast<std::size_t>(cr - buffer_.get()) + 1;
      break;
    }
    pos_ = end_;
    if (exhausted_) break;
    if (const int error = Fill(); error != platform::kOk) return error;
  }
  if (const int error = FillIfShort(); error != platform::kOk) return error;
  if (pos_ < end_ && buffer_[pos_] == kLf) ++pos_;
  *line = std::string_view(long_line_, kMaxLineLength);
  return platform::kOk;
}

void LineReader::NoteIrregular(IrregularKind kind) {
  if (!first_irregular_) first_irregular_ = LineIrregularity{lines_read_, kind};
}

}  // namespace kob::make
