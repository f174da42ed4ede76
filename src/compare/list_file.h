// Random access by offset to a list file, for the comparisons of the MAKE
// run: reading pieces of it, comparing stretches of two files, and handing
// a stretch on in pieces. Memory stays at a small fixed buffer whatever the
// stretch's size.
//
// A failed read is remembered, not returned: the first one's error number
// stays in the ListFile (error()), and from then on every read of it gives
// no bytes, as at the end of the file. A comparison therefore runs on to an
// end of its own, sooner than otherwise, and its caller asks the lists once
// afterwards whether they were read whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace kob::platform {
class File;
}

namespace kob::compare {

// One open file, read by offset. Several readers may share the handle: each
// read seeks first.
class ListFile {
 public:
  // `file` stays owned by the caller and must outlive this object.
  explicit ListFile(platform::File* file) : file_(file) {}

  // Reads up to `size` bytes at `offset`; returns how many, fewer only at the
  // end of the file or after a failed read.
  std::size_t ReadAt(std::int64_t offset, char* data, std::size_t size);
  // Reads exactly `size` bytes at `offset`; a file that ends first fails like
  // a read (kDiskReadError). False when not all were read.
  bool ReadExactAt(std::int64_t offset, char* data, std::size_t size);

  // The file's size; 0 after a failed query, which counts as a failed read.
  std::int64_t Size();

  // The error number of the first failed read, kOk while none failed.
  int error() const { return error_; }
  bool failed() const;

 private:
  void Fail(int error);

  platform::File* file_;
  int error_ = 0;
};

// The pieces of a stretch as they are handed on.
using PieceSink = std::function<void(std::string_view)>;

// Hands the bytes [from, to) of `file` to `sink` in order, in pieces; stops
// at a failed read.
void ForEachPiece(ListFile* file, std::int64_t from, std::int64_t to, const PieceSink& sink);

// True when the `size` bytes at `a_at` in `a` are those at `b_at` in `b`;
// false after a failed read.
bool StretchesEqual(ListFile* a, std::int64_t a_at, ListFile* b, std::int64_t b_at, std::int64_t size);

// How many of the bytes from `a_at` and `b_at` on agree, at most `limit`.
// CommonSuffix counts back from the ends `a_end` and `b_end` instead. A
// failed read ends the count.
std::int64_t CommonPrefix(ListFile* a, std::int64_t a_at, ListFile* b, std::int64_t b_at, std::int64_t limit);
std::int64_t CommonSuffix(ListFile* a, std::int64_t a_end, ListFile* b, std::int64_t b_end,
                          std::int64_t limit);

// Where the list's text ends when it is read from `from` on: at its first
// Ctrl-Z from there, or at the file's end.
std::int64_t TextEndFrom(ListFile* file, std::int64_t from);

// The first position at which the `size` bytes of `a` and `b` differ, or
// `size` when they agree.
std::size_t FirstDifference(const char* a, const char* b, std::size_t size);

}  // namespace kob::compare
