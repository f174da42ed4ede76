#include "compare/line_hash.h"

#include <bit>
#include <cstring>

namespace kob::compare {
namespace {

constexpr std::uint64_t kKey0 = 0xA0761D6478BD642FULL;
constexpr std::uint64_t kKey1 = 0xE7037ED1A0B428DBULL;
constexpr std::uint64_t kKey2 = 0x8EBC6AF09C88C6E3ULL;
constexpr std::uint64_t kKey3 = 0x589965CC75374CC3ULL;

// Eight bytes, the first as the lowest, on any machine.
std::uint64_t Load64(const char* at) {
  std::uint64_t value = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&value, at, sizeof value);
  } else {
    for (int k = 7; k >= 0; --k) value = (value << 8) | static_cast<unsigned char>(at[k]);
  }
  return value;
}

// Both halves of the 128-bit product, folded.
std::uint64_t Fold(std::uint64_t a, std::uint64_t b) {
  __extension__ using Wide = unsigned __int128;
  const Wide product = static_cast<Wide>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

// One 16-byte block into the state.
std::uint64_t Mix(std::uint64_t state, const char* block) {
  return Fold(Load64(block) ^ state ^ kKey0, Load64(block + 8) ^ kKey1);
}

std::uint64_t Finish(std::uint64_t state, std::uint64_t total, const char* partial,
                     std::size_t partial_size) {
  if (partial_size != 0) {
    char block[16] = {};
    std::memcpy(block, partial, partial_size);
    state = Mix(state, block);
  }
  return Fold(state ^ total ^ kKey2, kKey3);
}

}  // namespace

void LineHasher::Feed(std::string_view bytes) {
  const char* at = bytes.data();
  std::size_t left = bytes.size();
  total_ += left;
  if (partial_size_ != 0) {
    const std::size_t take = left < 16 - partial_size_ ? left : 16 - partial_size_;
    std::memcpy(partial_ + partial_size_, at, take);
    partial_size_ += take;
    at += take;
    left -= take;
    if (partial_size_ < 16) return;
    state_ = Mix(state_, partial_);
    partial_size_ = 0;
  }
  for (; left >= 16; at += 16, left -= 16) state_ = Mix(state_, at);
  std::memcpy(partial_, at, left);
  partial_size_ = left;
}

std::uint64_t LineHasher::Hash() const { return Finish(state_, total_, partial_, partial_size_); }

std::uint64_t HashLine(std::string_view bytes) {
  const char* at = bytes.data();
  std::size_t left = bytes.size();
  std::uint64_t state = 0;
  for (; left >= 16; at += 16, left -= 16) state = Mix(state, at);
  return Finish(state, bytes.size(), at, left);
}

}  // namespace kob::compare
