#include "compare/list_file.h"

#include <algorithm>
#include <cstring>

#include "platform/error_number.h"
#include "platform/file.h"

namespace kob::compare {
namespace {

constexpr std::size_t kPiece = std::size_t{16} * 1024;

// Reads exactly `size` bytes; a file that ends first is a read error.
int ReadPiece(ListFile* file, std::int64_t offset, char* data, std::size_t size) {
  std::size_t got = 0;
  if (const int error = file->ReadAt(offset, data, size, &got); error != platform::kOk) return error;
  return got == size ? platform::kOk : platform::kDiskReadError;
}

std::size_t LastDifference(const char* a, const char* b, std::size_t size) {
  std::size_t agree = 0;
  while (agree < size && a[size - 1 - agree] == b[size - 1 - agree]) ++agree;
  return agree;
}

}  // namespace

int ListFile::ReadAt(std::int64_t offset, char* data, std::size_t size, std::size_t* got) {
  *got = 0;
  if (const int error = file_->Seek(offset); error != platform::kOk) return error;
  return file_->Read(data, size, got);
}

int ListFile::Size(std::int64_t* size) const { return file_->Size(size); }

int ForEachPiece(ListFile* file, std::int64_t from, std::int64_t to, const PieceSink& sink) {
  char piece[kPiece];
  while (from < to) {
    const auto size = static_cast<std::size_t>(std::min<std::int64_t>(to - from, kPiece));
    if (const int error = ReadPiece(file, from, piece, size); error != platform::kOk) return error;
    sink(std::string_view(piece, size));
    from += static_cast<std::int64_t>(size);
  }
  return platform::kOk;
}

int StretchesEqual(ListFile* a, std::int64_t a_at, ListFile* b, std::int64_t b_at, std::int64_t size,
                   bool* equal) {
  std::int64_t length = 0;
  const int error = CommonPrefix(a, a_at, b, b_at, size, &length);
  *equal = length == size;
  return error;
}

int CommonPrefix(ListFile* a, std::int64_t a_at, ListFile* b, std::int64_t b_at, std::int64_t limit,
                 std::int64_t* length) {
  char piece_a[kPiece];
  char piece_b[kPiece];
  *length = 0;
  while (*length < limit) {
    const auto size = static_cast<std::size_t>(std::min<std::int64_t>(limit - *length, kPiece));
    if (const int error = ReadPiece(a, a_at + *length, piece_a, size); error != platform::kOk) return error;
    if (const int error = ReadPiece(b, b_at + *length, piece_b, size); error != platform::kOk) return error;
    const std::size_t agree = FirstDifference(piece_a, piece_b, size);
    *length += static_cast<std::int64_t>(agree);
    if (agree < size) break;
  }
  return platform::kOk;
}

int CommonSuffix(ListFile* a, std::int64_t a_end, ListFile* b, std::int64_t b_end, std::int64_t limit,
                 std::int64_t* length) {
  char piece_a[kPiece];
  char piece_b[kPiece];
  *length = 0;
  while (*length < limit) {
    const auto size = static_cast<std::size_t>(std::min<std::int64_t>(limit - *length, kPiece));
    const std::int64_t back = *length + static_cast<std::int64_t>(size);
    if (const int error = ReadPiece(a, a_end - back, piece_a, size); error != platform::kOk) return error;
    if (const int error = ReadPiece(b, b_end - back, piece_b, size); error != platform::kOk) return error;
    const std::size_t agree = LastDifference(piece_a, piece_b, size);
    *length += static_cast<std::int64_t>(agree);
    if (agree < size) break;
  }
  return platform::kOk;
}

// Whole blocks by memcmp, which is fast; the differing one word by word.
std::size_t FirstDifference(const char* a, const char* b, std::size_t size) {
  constexpr std::size_t kBlock = 1024;
  std::size_t at = 0;
  while (at + kBlock <= size && std::memcmp(a + at, b + at, kBlock) == 0) at += kBlock;
  while (at + 8 <= size && std::memcmp(a + at, b + at, 8) == 0) at += 8;
  while (at < size && a[at] == b[at]) ++at;
  return at;
}

}  // namespace kob::compare
