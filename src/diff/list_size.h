// Whether a list rebuilt from a diff has the size that the diff's header
// gives (NSize), and what becomes of one that differs from it only by Ctrl-Z
// padding.
//
// NSize is a signed 32-bit field; sizes are compared modulo 2^32, so that a
// list of 4 GB or more still compares with it.
//
// Lists from CP/M and DOS systems are often padded with Ctrl-Z (26) to the
// end of their last 128-byte record. A sender whose line reader stops at the
// first Ctrl-Z leaves that padding out of its change diffs: a tail drops it,
// and an end record carries the receiver's old padding in place of the
// sender's new one. Such a result differs from NSize only in the number of
// Ctrl-Z bytes behind its last line end, by less than one record. It gets
// the padding that NSize says the sender had, which makes it the sender's
// list byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kob::diff {

inline constexpr char kCtrlZ = 26;
// Padding fills up a record of this size: there is always less of it.
inline constexpr std::int64_t kPaddingRecord = 128;

// What the end of a list looks like, taken in as the list is written.
class ListEnd {
 public:
  // Takes in the next `n` bytes of the list.
  void Add(const char* data, std::size_t n);

  std::int64_t size() const { return size_; }
  // The Ctrl-Z bytes at the very end.
  std::int64_t ctrl_z_run() const { return ctrl_z_run_; }
  // True when the bytes before that run are none or end with CR LF.
  bool text_ends_line() const;

 private:
  std::int64_t size_ = 0;
  std::int64_t ctrl_z_run_ = 0;
  char last_[2] = {0, 0};       // the last two bytes of the list
  char text_[2] = {0, 0};       // the last two bytes before the Ctrl-Z run
  std::int64_t text_size_ = 0;  // the bytes before the Ctrl-Z run
};

// True when `size` is NSize modulo 2^32.
bool HasNSize(std::int64_t size, std::int32_t n_size);

enum class SizeFit {
  kExact,     // the list has NSize bytes
  kPad,       // add Ctrl-Z bytes up to `size`
  kTrim,      // cut Ctrl-Z bytes off down to `size`
  kMismatch,  // the list is not the sender's
};

struct SizeVerdict {
  SizeFit fit;
  std::int64_t size;  // the size the list must get; with kMismatch its own
};

// The verdict on a rebuilt list whose end is `end`, against `n_size`.
// Padding is added only to a list that shows it is a padded one: it ends in
// Ctrl-Z already, or `old_list_padded` (the list it was rebuilt from ended
// in Ctrl-Z). Either way the difference must be less than kPaddingRecord
// and lie behind the last line end.
SizeVerdict FitToNSize(const ListEnd& end, std::int32_t n_size, bool old_list_padded);

}  // namespace kob::diff
