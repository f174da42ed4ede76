// Reading a file list line by line, as the line comparison of the MAKE run
// sees it.
//
// A line is the text up to a CR; an LF right after the CR belongs to the line
// end, a lone LF is an ordinary character. A Ctrl-Z (26) or the physical end
// ends the list. A line of more than 255 characters is cut to its first 255
// and the rest of it, up to its line end, is skipped.
//
// A change diff counts every line as its length plus CR LF, so it rebuilds a
// list byte for byte only when each line is at most 255 characters long and
// ends with CR LF. The reader notes the first line that breaks this, so that
// the MAKE run can post the complete list instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace kob::platform {
class File;
}

namespace kob::make {

inline constexpr std::size_t kMaxLineLength = 255;
inline constexpr std::size_t kReadBufferSize = std::size_t{256} * 1024;
// The smallest buffer the reader works with: one whole line, its CR LF and
// the byte behind it.
inline constexpr std::size_t kMinReadBufferSize = kMaxLineLength + 3;

// The kinds of line that a change diff cannot carry byte for byte.
enum class IrregularKind {
  kLongLine,     // more than 255 characters (whatever ends it)
  kLoneCr,       // ended by a CR without LF, also at the end of the list
  kUnendedLine,  // the last line, ended by the physical end or a Ctrl-Z
};

struct LineIrregularity {
  std::int64_t line_number;  // counted from 1
  IrregularKind kind;
};

// Hands out the lines of one open file, from its current position on,
// through one buffer of its own. Lines are views into that buffer: no line is
// copied, and each stays valid until the next call of ReadLine or Start.
class LineReader {
 public:
  // `file` stays owned by the caller and must outlive the reader. Buffer
  // sizes below kMinReadBufferSize are raised to it.
  explicit LineReader(platform::File* file, std::size_t buffer_size = kReadBufferSize);

  // Reads the first part of the file, so that AtEnd() can tell an empty list.
  // Call it once before anything else. Returns the error number of a failed
  // read, kOk otherwise.
  [[nodiscard]] int Start();

  // True when the list has no more lines: nothing is left before the
  // physical end or the first Ctrl-Z.
  bool AtEnd() const { return pos_ == end_ && exhausted_; }

  // Gives the next line (at most 255 characters, without its line end) in
  // *line. Must not be called when AtEnd(). Returns the error number of a
  // failed read, then *line is empty; kOk otherwise.
  [[nodiscard]] int ReadLine(std::string_view* line);

  // Where the list's text ends in the file: the offset of its first Ctrl-Z,
  // or the file's size. Valid once AtEnd().
  std::int64_t text_end() const { return buffer_offset_ + static_cast<std::int64_t>(end_); }

  // The number of lines handed out so far.
  std::int64_t lines_read() const { return lines_read_; }

  // The first line handed out that a change diff could not rebuild byte for
  // byte, if any.
  const std::optional<LineIrregularity>& first_irregular() const { return first_irregular_; }

 private:
  [[nodiscard]] int Fill();
  [[nodiscard]] int FillIfShort();
  [[nodiscard]] int ReadLongLine(std::string_view* line);
  void NoteIrregular(IrregularKind kind);

  platform::File* file_;
  std::size_t capacity_;
  std::unique_ptr<char[]> buffer_;
  std::int64_t buffer_offset_ = 0;  // the file offset of the buffer's first byte
  std::size_t pos_ = 0;     // next byte to hand out
  std::size_t end_ = 0;     // end of the valid bytes (at the Ctrl-Z, if found)
  bool exhausted_ = false;  // nothing of the list lies behind end_
  char long_line_[kMaxLineLength];
  std::int64_t lines_read_ = 0;
  std::optional<LineIrregularity> first_irregular_;
};

}  // namespace kob::make
