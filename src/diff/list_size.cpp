/*
 * Remembers just enough of a list's end, piece by piece, to tell later whether Ctrl-Z padding
 * explains a wrong length. ListEnd::Add must see the bytes in list order; FitToNSize then reads
 * its totals. The verdict only names a size: padding or cutting is left to the caller.
 */
#include "diff/list_size.h"

namespace kob::diff {

void ListEnd::Add(const char* data, std::size_t n) {
  if (n == 0) return;
  const char before = last_[1];  // the byte in front of this piece
  std::size_t run = 0;
  while (run < n && data[n - 1 - run] == kCtrlZ) ++run;
  if (run < n) {
    const std::size_t text_end = n - run;  // the text now ends in this piece
    text_[1] = data[text_end - 1];
    // With a text end of 1 the byte in front came with an earlier piece, so `before` supplies it.
    text_[0] = text_end >= 2 ? data[text_end - 2] : before;
    text_size_ = size_ + static_cast<std::int64_t>(text_end);
    ctrl_z_run_ = static_cast<std::int64_t>(run);
  } else {
    ctrl_z_run_ += static_cast<std::int64_t>(n);
  }
  last_[0] = n >= 2 ? data[n - 2] : before;
  last_[1] = data[n - 1];
  size_ += static_cast<std::int64_t>(n);
}

bool ListEnd::text_ends_line() const {
  return text_size_ == 0 || (text_size_ >= 2 && text_[0] == '\r' && text_[1] == '\n');
}

bool HasNSize(std::int64_t size, std::int32_t n_size) {
  return static_cast<std::uint32_t>(size) == static_cast<std::uint32_t>(n_size);
}

SizeVerdict FitToNSize(const ListEnd& end, std::int32_t n_size, bool old_list_padded) {
  const std::int64_t size = end.size();
  if (HasNSize(size, n_size)) return {SizeFit::kExact, size};
  const auto wanted = static_cast<std::uint32_t>(n_size);
  const auto have = static_cast<std::uint32_t>(size);
  // Both differences wrap: at size 1000 and NSize 1024, missing is 24 and surplus 2^32 - 24, so at
  // most one is below 128.
  const std::int64_t missing = static_cast<std::uint32_t>(wanted - have);
  const std::int64_t surplus = static_cast<std::uint32_t>(have - wanted);
  if (end.text_ends_line()) {
    if (missing < kPaddingRecord && (end.ctrl_z_run() > 0 || old_list_padded)) {
      return {SizeFit::kPad, size + missing};
    }
    if (surplus < kPaddingRecord && surplus <= end.ctrl_z_run()) return {SizeFit::kTrim, size - surplus};
  }
  return {SizeFit::kMismatch, size};
}

}  // namespace kob::diff
