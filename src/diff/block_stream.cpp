/*
 * Moves bytes from files to an output through fixed buffers. BlockReader serves small pieces from
 * its own buffer and lets requests of at least that buffer's size bypass it, while BlockWriter
 * gathers output in the transfer buffer. CopySome joins them: it takes the writer's Room, fills it
 * and Commits what it filled. After the last Commit a Flush is still needed to write out the rest.
 */
#include "diff/block_stream.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "frame/errors.h"
#include "frame/transfer.h"
#include "platform/file.h"

namespace kob::diff {

BlockWriter::BlockWriter(platform::File* file) : file_(file), buffer_(frame::TransferBuffer()) {}

std::span<char> BlockWriter::Room() {
  if (used_ == frame::kTransferBufferSize) Flush();
  return {buffer_ + used_, frame::kTransferBufferSize - used_};
}

void BlockWriter::Commit(std::size_t n) {
  assert(n <= frame::kTransferBufferSize - used_);
  end_.Add(buffer_ + used_, n);
  used_ += n;
}

void BlockWriter::Flush() {
  if (used_ == 0) return;
  frame::CheckIo(file_->Write(buffer_, used_));
  used_ = 0;
}

BlockReader::BlockReader(platform::File* file, std::int64_t position)
    : file_(file), buffer_(new char[kBufferSize]), position_(position) {
  frame::CheckIo(file_->Size(&size_));
  // A start beyond the end counts as the end, so remaining() is 0 and not negative.
  size_ = std::max(size_, position_);
  frame::CheckIo(file_->Seek(position_));
}

// Invariant: the file handle stands at position_ + buffered().

void BlockReader::ReadWhole(char* data, std::size_t n) {
  std::size_t got = 0;
  frame::CheckIo(file_->Read(data, n, &got));
  if (got < n) {
    shrank_ = true;
    // The zeros make up the full count, so callers can advance position_ by n even after a short
    // read.
    std::memset(data + got, 0, n - got);
  }
}

void BlockReader::Refill() {
  const auto n = static_cast<std::size_t>(std::min<std::int64_t>(kBufferSize, remaining()));
  ReadWhole(buffer_.get(), n);
  begin_ = 0;
  end_ = n;
}

void BlockReader::Read(void* data, std::size_t n) {
  assert(static_cast<std::int64_t>(n) <= remaining());
  auto* out = static_cast<char*>(data);
  while (n > 0) {
    // With nothing buffered the handle stands at position_, so the file can fill `out` directly. A
    // Read of 70000 bytes with 100 buffered copies those 100 first and takes the other 69900 here.
    if (buffered() == 0 && n >= kBufferSize) {
      ReadWhole(out, n);
      position_ += static_cast<std::int64_t>(n);
      return;
    }
    if (buffered() == 0) Refill();
    const std::size_t take = std::min(n, buffered());
    std::memcpy(out, buffer_.get() + begin_, take);
    begin_ += take;
    position_ += static_cast<std::int64_t>(take);
    out += take;
    n -= take;
  }
}

void BlockReader::Skip(std::int64_t n) {
  assert(n <= remaining());
  if (n <= static_cast<std::int64_t>(buffered())) {
    begin_ += static_cast<std::size_t>(n);
    position_ += n;
    return;
  }
  // The handle is already past the buffered bytes, so the buffer is dropped and the seek to the
  // absolute position_ restores the invariant.
  position_ += n;
  begin_ = end_ = 0;
  frame::CheckIo(file_->Seek(position_));
}

std::size_t BlockReader::CopySome(BlockWriter* writer, std::int64_t n) {
  assert(n <= remaining());
  if (n <= 0) return 0;
  const std::span<char> room = writer->Room();
  std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(n), room.size());
  if (buffered() == 0 && take >= kBufferSize) {
    // A long run goes straight from the file into the output buffer.
    ReadWhole(room.data(), take);
  } else {
    if (buffered() == 0) Refill();
    take = std::min(take, buffered());
    std::memcpy(room.data(), buffer_.get() + begin_, take);
    begin_ += take;
  }
  position_ += static_cast<std::int64_t>(take);
  writer->Commit(take);
  return take;
}

}  // namespace kob::diff
