/*
 * Reads list files by offset and compares stretches of them through fixed buffers on the stack.
 * Every read goes through ListFile::ReadAt, which seeks, reads and records the first error; after
 * that it returns no bytes, and the loops built on ReadExactAt stop by themselves. Their results
 * can thus be cut short by a failure, and failed() has to be asked before a result is relied on.
 */
#include "compare/list_file.h"

#include <algorithm>
#include <cstring>

#include "platform/error_number.h"
#include "platform/file.h"

namespace kob::compare {
namespace {

constexpr std::size_t kPiece = std::size_t{16} * 1024;

// Returns how many bytes agree counted from the end, not a position: "xbc" and "ybc" give 2, and
// equal buffers give size.
std::size_t LastDifference(const char* a, const char* b, std::size_t size) {
  std::size_t agree = 0;
  while (agree < size && a[size - 1 - agree] == b[size - 1 - agree]) ++agree;
  return agree;
}

}  // namespace

bool ListFile::failed() const { return error_ != platform::kOk; }

void ListFile::Fail(int error) {
  // Later errors are dropped, so the number kept is that of the first failure.
  if (!failed()) error_ = error;
}

std::size_t ListFile::ReadAt(std::int64_t offset, char* data, std::size_t size) {
  if (failed()) return 0;
  std::size_t got = 0;
  int error = file_->Seek(offset);
  if (error == platform::kOk) error = file_->Read(data, size, &got);
  if (error == platform::kOk) return got;
  Fail(error);
  // Bytes that arrived before the error are not reported; the caller sees an empty read.
  return 0;
}

bool ListFile::ReadExactAt(std::int64_t offset, char* data, std::size_t size) {
  if (ReadAt(offset, data, size) == size) return true;
  // Reached by a short read as well as a failed one. After a failed one this changes nothing,
  // since the earlier error stays.
  Fail(platform::kDiskReadError);
  return false;
}

std::int64_t ListFile::Size() {
  std::int64_t size = 0;
  if (const int error = file_->Size(&size); error != platform::kOk) {
    Fail(error);
    return 0;
  }
  return size;
}

void ForEachPiece(ListFile* file, std::int64_t from, std::int64_t to, const PieceSink& sink) {
  char piece[kPiece];
  while (from < to) {
    const auto size = static_cast<std::size_t>(std::min<std::int64_t>(to - from, kPiece));
    // The sink gets complete pieces only; nothing of the piece that failed is handed on.
    if (!file->ReadExactAt(from, piece, size)) return;
    sink(std::string_view(piece, size));
    from += static_cast<std::int64_t>(size);
  }
}

bool StretchesEqual(ListFile* a, std::int64_t a_at, ListFile* b, std::int64_t b_at, std::int64_t size) {
  // A failed read leaves the count below size and so gives false. A size of 0 is equal without any
  // read.
  return CommonPrefix(a, a_at, b, b_at, size) == size;
}

std::int64_t CommonPrefix(ListFile* a, std::int64_t a_at, ListFile* b, std::int64_t b_at,
                          std::int64_t limit) {
  char piece_a[kPiece];
  char piece_b[kPiece];
  std::int64_t length = 0;
  while (length < limit) {
    const auto size = static_cast<std::size_t>(std::min<std::int64_t>(limit - length, kPiece));
    // A piece that cannot be read from both files adds nothing to the count, which then covers
    // just the pieces compared before it.
    if (!a->ReadExactAt(a_at + length, piece_a, size) || !b->ReadExactAt(b_at + length, piece_b, size)) break;
    const std::size_t agree = FirstDifference(piece_a, piece_b, size);
    length += static_cast<std::int64_t>(agree);
    if (agree < size) break;
  }
  return length;
}

std::int64_t CommonSuffix(ListFile* a, std::int64_t a_end, ListFile* b, std::int64_t b_end,
                          std::int64_t limit) {
  char piece_a[kPiece];
  char piece_b[kPiece];
  std::int64_t length = 0;
  while (length < limit) {
    const auto size = static_cast<std::size_t>(std::min<std::int64_t>(limit - length, kPiece));
    // Pieces are taken from the end backwards. With a limit of 20000, the first covers the last
    // 16384 bytes and the second the 3616 before them, starting 20000 before each end. The limit
    // must therefore not exceed either end offset.
    const std::int64_t back = length + static_cast<std::int64_t>(size);
    if (!a->ReadExactAt(a_end - back, piece_a, size) || !b->ReadExactAt(b_end - back, piece_b, size)) break;
    const std::size_t agree = LastDifference(piece_a, piece_b, size);
    length += static_cast<std::int64_t>(agree);
    if (agree < size) break;
  }
  return length;
}

std::int64_t TextEndFrom(ListFile* file, std::int64_t from) {
  const std::int64_t size = file->Size();
  char piece[kPiece];
  while (from < size) {
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(size - from, kPiece));
    // On a failed read the text is taken to end where this piece begins, as everything before it
    // was searched.
    if (!file->ReadExactAt(from, piece, want)) return from;
    if (const void* ctrl_z = std::memchr(piece, 26, want); ctrl_z != nullptr)
      return from + (static_cast<const char*>(ctrl_z) - piece);
    from += static_cast<std::int64_t>(want);
  }
  return size;
}

// Whole blocks by memcmp, which is fast; the differing one word by word.
std::size_t FirstDifference(const char* a, const char* b, std::size_t size) {
  // Each loop leaves off where its step no longer fits or no longer matches, and the next goes on
  // with a smaller one. A difference at 1030 passes one block to 1024, fails the eight-byte step
  // there, and is found after six single bytes.
  constexpr std::size_t kBlock = 1024;
  std::size_t at = 0;
  while (at + kBlock <= size && std::memcmp(a + at, b + at, kBlock) == 0) at += kBlock;
  while (at + 8 <= size && std::memcmp(a + at, b + at, 8) == 0) at += 8;
  while (at < size && a[at] == b[at]) ++at;
  return at;
}

}  // namespace kob::compare
