// Buffered byte streams for rebuilding a list from its old version and a
// diff: a reader that serves many small pieces (records, short copies) from
// one fixed buffer and moves long runs straight into the output, and a
// writer that collects the output in the program's transfer buffer. Memory
// use is fixed; it does not depend on the size of the files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "diff/list_size.h"

namespace kob::platform {
class File;
}

namespace kob::diff {

// Writes a file through frame::TransferBuffer(). Nothing reaches the file
// before Flush or a full buffer; a writer dropped without Flush leaves the
// rest unwritten, which suits an output that is being abandoned.
class BlockWriter {
 public:
  explicit BlockWriter(platform::File* file);

  // The free part of the buffer, never empty: a full buffer is flushed first.
  std::span<char> Room();
  // Counts `n` bytes written into Room() as part of the output.
  void Commit(std::size_t n);

  void Flush();

  // The size and the end of everything committed so far.
  const ListEnd& end() const { return end_; }

 private:
  platform::File* file_;
  char* buffer_;
  std::size_t used_ = 0;
  ListEnd end_;
};

// Reads a file from `position` up to the size it had when the reader was
// made. Callers ask only for bytes that remain(); a failing read is a
// run-time error. A file that shrank meanwhile gives zero bytes in place of
// the missing ones and sets shrank(), so that its reader can tell that the
// file changed under it.
class BlockReader {
 public:
  static constexpr std::size_t kBufferSize = std::size_t{64} * 1024;

  // Seeks `file` to `position`; a position beyond the end leaves nothing to
  // read.
  BlockReader(platform::File* file, std::int64_t position);

  std::int64_t remaining() const { return size_ - position_; }

  // Reads `n` <= remaining() bytes into `data`.
  void Read(void* data, std::size_t n);

  // Passes over `n` <= remaining() bytes.
  void Skip(std::int64_t n);

  // Moves up to `n` <= remaining() bytes onto `writer`, at most a buffer
  // full, and returns how many; at least 1 when `n` > 0.
  std::size_t CopySome(BlockWriter* writer, std::int64_t n);

  // True when the file shrank while it was read: it gave fewer bytes than it
  // had when the reader was made.
  bool shrank() const { return shrank_; }

 private:
  std::size_t buffered() const { return end_ - begin_; }
  void Refill();
  // Reads `n` bytes into `data`, zeros for those the file no longer has.
  void ReadWhole(char* data, std::size_t n);

  platform::File* file_;
  std::unique_ptr<char[]> buffer_;
  std::size_t begin_ = 0;  // buffer_[begin_, end_) holds the bytes at position_
  std::size_t end_ = 0;
  std::int64_t position_ = 0;
  std::int64_t size_ = 0;
  bool shrank_ = false;
};

}  // namespace kob::diff
