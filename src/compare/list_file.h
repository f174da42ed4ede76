// Random access by offset to a list file, for the comparisons of the MAKE
// run: reading pieces of it, comparing stretches of two files, and handing
// a stretch on in pieces. Memory stays at a small fixed buffer whatever the
// stretch's size.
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

  // Reads up to `size` bytes at `offset`; *got is less only at the end of
  // the file. Returns the error number of a failed seek or read, kOk
  // otherwise.
  [[nodiscard]] int ReadAt(std::int64_t offset, char* data, std::size_t size, std::size_t* got);

  // The file's size in *size, or the error number of the query.
  [[nodiscard]] int Size(std::int64_t* size) const;

 private:
  platform::File* file_;
};

// The pieces of a stretch as they are handed on.
using PieceSink = std::function<void(std::string_view)>;

// Hands the bytes [from, to) of `file` to `sink` in order, in pieces.
// Returns the error number of a failed read (also when the file ends
// before `to`), kOk otherwise.
[[nodiscard]] int ForEachPiece(ListFile* file, std::int64_t from, std::int64_t to, const PieceSink& sink);

// *equal := the `size` bytes at `a_at` in `a` are those at `b_at` in `b`.
// Returns the error number of a failed read, kOk otherwise.
[[nodiscard]] int StretchesEqual(ListFile* a, std::int64_t a_at, ListFile* b, std::int64_t b_at,
                                 std::int64_t size, bool* equal);

// *length := how many of the bytes from `a_at` and `b_at` on agree, at most
// `limit`. CommonSuffix counts back from the ends `a_end` and `b_end`
// instead. Both return the error number of a failed read, kOk otherwise.
[[nodiscard]] int CommonPrefix(ListFile* a, std::int64_t a_at, ListFile* b, std::int64_t b_at,
                               std::int64_t limit, std::int64_t* length);
[[nodiscard]] int CommonSuffix(ListFile* a, std::int64_t a_end, ListFile* b, std::int64_t b_end,
                               std::int64_t limit, std::int64_t* length);

// The first position at which the `size` bytes of `a` and `b` differ, or
// `size` when they agree.
std::size_t FirstDifference(const char* a, const char* b, std::size_t size);

}  // namespace kob::compare
