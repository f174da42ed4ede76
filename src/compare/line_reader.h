// Reading a file list line by line, as the comparisons of the MAKE run see
// it.
//
// A line is its text and its own line end: CR LF, a lone LF, a lone CR, or
// none for a last line that the physical end or a Ctrl-Z ends. A Ctrl-Z (26)
// ends the list's text; the bytes from it on are the list's rest, which is
// no line. Lines have any length and may hold any byte but CR, LF and
// Ctrl-Z, NUL included, and they are compared and counted whole: the lines
// of a list, one after another, are exactly its bytes up to the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace kob::compare {

class ListFile;

// A line this short may keep its bytes in its LineSpan.
inline constexpr std::int64_t kHeldLineBytes = 6;

// Where a line lies in its file, and its hash once known.
struct LineSpan {
  std::int64_t offset = 0;  // of its first byte
  std::int64_t size = 0;    // its bytes, line end included
  std::uint64_t hash = 0;   // HashLine of its bytes, when `hashed`
  bool hashed = false;
  // The bytes of a line of at most kHeldLineBytes, when `held` (a blank
  // line, a separator): comparing it later needs no read of its file.
  bool held = false;
  char bytes[kHeldLineBytes] = {};

  std::int64_t end() const { return offset + size; }
  // The held bytes, or an empty view.
  std::string_view held_bytes() const {
    return held ? std::string_view(bytes, static_cast<std::size_t>(size)) : std::string_view();
  }
};

// A line handed out by a reader.
struct Line {
  LineSpan span;
  // All of its bytes while they are in the reader's buffer (until the next
  // ReadLine or Start); empty for a line longer than the buffer, whose bytes
  // must be read by offset.
  std::string_view bytes;
  bool whole = false;  // `bytes` holds the line

  // The hash: from `span` when known, else from `bytes`.
  std::uint64_t Hash() const;
};

inline constexpr std::size_t kReadBufferSize = std::size_t{256} * 1024;
// The smallest buffer the reader works with.
inline constexpr std::size_t kMinReadBufferSize = 64;

// Hands out the lines of one file from its start, through one buffer of its
// own. A line that fits the buffer is a view into it; a longer line is
// passed over in pieces and handed out by its span, hash and sketch.
class LineReader {
 public:
  // `file` must outlive the reader. Buffer sizes below kMinReadBufferSize
  // are raised to it.
  explicit LineReader(ListFile* file, std::size_t buffer_size = kReadBufferSize);

  // Reads the first part of the file from `from` on (the start of a line),
  // so that AtEnd() can tell an empty list. Call it before anything else;
  // called again, it starts anew from `from`. After a failed read
  // (list_file.h) the list ends where the bytes read so far end.
  void Start(std::int64_t from = 0);

  // True when the list has no more lines: nothing is left before the
  // physical end or the first Ctrl-Z.
  bool AtEnd() const { return pos_ == end_ && exhausted_; }

  // Gives the next line in *line. Must not be called when AtEnd().
  void ReadLine(Line* line);

  // For comparing lists in bulk: the bytes read ahead and not yet handed
  // out (views valid until the next call that reads), and passing over the
  // first `size` of them, which must be whole lines.
  std::string_view Ahead() const;
  void Advance(std::size_t size);
  // Moves what is ahead to the front of the buffer and reads behind it as
  // much as fits; nothing when exhausted().
  void Refill();
  // True when the buffer holds all that is left of the list's text.
  bool exhausted() const { return exhausted_; }
  std::size_t capacity() const { return capacity_; }

  // The offset of the next line to hand out.
  std::int64_t position() const { return buffer_offset_ + static_cast<std::int64_t>(pos_); }

  // Where the list's text ends in the file: the offset of its first Ctrl-Z,
  // or the file's size. Valid once AtEnd().
  std::int64_t text_end() const { return buffer_offset_ + static_cast<std::int64_t>(end_); }

  // The bytes [offset, offset + size) if they are all still in the buffer,
  // else an empty view.
  std::string_view Buffered(std::int64_t offset, std::int64_t size) const;

 private:
  void Fill();
  void ReadLongLine(Line* line);
  std::size_t LineEnd(std::size_t from) const;

  ListFile* file_;
  std::size_t capacity_;
  std::unique_ptr<char[]> buffer_;
  std::int64_t buffer_offset_ = 0;  // the file offset of the buffer's first byte
  std::int64_t read_offset_ = 0;    // where the next read of the file begins
  std::int64_t file_size_ = 0;      // the file's size at the start
  std::size_t pos_ = 0;             // next byte to hand out
  std::size_t end_ = 0;             // end of the list's bytes (at the Ctrl-Z, if found)
  std::size_t filled_ = 0;          // end of the bytes read, end_ or beyond
  bool exhausted_ = false;          // nothing of the list lies behind end_
};

// Passes over the equal whole lines ahead of both readers, refilling their
// buffers as they empty, and returns their bytes: the bytes ahead are
// compared at once, and the lines up to the first difference counted
// without being split one by one. Stops at the first difference, or where a
// list's text ends, or at a line too long to be held whole.
std::int64_t PassEqualLines(LineReader* a, LineReader* b);

}  // namespace kob::compare
