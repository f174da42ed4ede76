/*
 * Computes a keyed 64-bit hash of a byte string, either in one call or from pieces fed in turn.
 * Both ways cut the input into the same 16-byte blocks, pass each through Mix and end in Finish,
 * so they agree however the pieces fall. They share one key, made on first use and held for the
 * process; hashes are comparable only while that key stays in place.
 */
#include "compare/line_hash.h"

#include <bit>
#include <chrono>
#include <cstring>
#include <utility>

#include "platform/error_number.h"
#include "platform/random.h"

namespace kob::compare {
namespace {

// Each call first steps the state by a fixed odd constant and then scrambles a copy of it, so
// repeated calls on one seed fill the key with differing words.
std::uint64_t SplitMix(std::uint64_t* state) {
  std::uint64_t z = (*state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// Random bytes from the kernel; where it has none, what the clock and the
// layout of the address space give, which is still unknown in advance.
LineHashKey ChooseKey() {
  LineHashKey key{};
  if (platform::RandomBytes(key.data(), sizeof key) == platform::kOk) return key;
  auto seed = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
              static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&key));
  for (std::uint64_t& word : key) word = SplitMix(&seed);
  return key;
}

LineHashKey& RunKey() {
  // Initialised once, on the first call, even if several threads arrive together. Callers get a
  // reference, so a replaced key also reaches hashers that already exist.
  static LineHashKey key = ChooseKey();
  return key;
}

// Eight bytes, the first as the lowest, on any machine.
std::uint64_t Load64(const char* at) {
  std::uint64_t value = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&value, at, sizeof value);
  } else {
    // Starts at the highest byte so that at[0] ends up lowest: bytes 01 02 and six zeros give
    // 0x0201. The unsigned cast keeps a byte above 127 from spreading sign bits over the others.
    for (int k = 7; k >= 0; --k) value = (value << 8) | static_cast<unsigned char>(at[k]);
  }
  return value;
}

// Both halves of the 128-bit product, folded.
std::uint64_t Fold(std::uint64_t a, std::uint64_t b) {
  __extension__ using Wide = unsigned __int128;
  const Wide product = static_cast<Wide>(a) * b;
  // For example, 2^63 times 6 is 3 * 2^64: the low half is 0, the high half 3, and the result 3.
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

// One 16-byte block into the state.
std::uint64_t Mix(const LineHashKey& key, std::uint64_t state, const char* block) {
  return Fold(Load64(block) ^ state ^ key[0], Load64(block + 8) ^ key[1]);
}

std::uint64_t Finish(const LineHashKey& key, std::uint64_t state, std::uint64_t total, const char* partial,
                     std::size_t partial_size) {
  if (partial_size != 0) {
    // The tail is padded with zeros, so "a" and "a" with a NUL behind it give the same block; the
    // total, 1 against 2, tells them apart in the last step.
    char block[16] = {};
    std::memcpy(block, partial, partial_size);
    state = Mix(key, state, block);
  }
  return Fold(state ^ total ^ key[2], key[3]);
}

}  // namespace

LineHasher::LineHasher() : key_(RunKey()) {}

void LineHasher::Feed(std::string_view bytes) {
  const char* at = bytes.data();
  std::size_t left = bytes.size();
  total_ += left;
  if (partial_size_ != 0) {
    // Tops up the block left by an earlier call. With 10 bytes held and 10 more fed, 6 complete
    // the block and 4 are kept for the next call.
    const std::size_t take = left < 16 - partial_size_ ? left : 16 - partial_size_;
    std::memcpy(partial_ + partial_size_, at, take);
    partial_size_ += take;
    at += take;
    left -= take;
    if (partial_size_ < 16) return;
    state_ = Mix(key_, state_, partial_);
    partial_size_ = 0;
  }
  for (; left >= 16; at += 16, left -= 16) state_ = Mix(key_, state_, at);
  std::memcpy(partial_, at, left);
  // Fewer than 16 bytes are held between calls, which the subtraction at the next top-up relies
  // on.
  partial_size_ = left;
}

// Works on copies of the state and leaves the members alone, so feeding can continue.
std::uint64_t LineHasher::Hash() const { return Finish(key_, state_, total_, partial_, partial_size_); }

std::uint64_t HashLine(std::string_view bytes) {
  const LineHashKey& key = RunKey();
  const char* at = bytes.data();
  std::size_t left = bytes.size();
  std::uint64_t state = 0;
  for (; left >= 16; at += 16, left -= 16) state = Mix(key, state, at);
  return Finish(key, state, bytes.size(), at, left);
}

LineHashKey SetLineHashKeyForTesting(const LineHashKey& key) { return std::exchange(RunKey(), key); }

}  // namespace kob::compare
