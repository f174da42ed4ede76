// Preloaded into kob by the benchmark's colliding-lines part: getrandom gives
// the four words that were the line hash's fixed key before it was drawn at
// random, so that lines made to collide under that key collide in kob again.
// This measures the worst the lookup bound of the look-ahead's window allows
// (src/compare/window_index.h); kob itself never sees this key.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" ssize_t getrandom(void* buffer, size_t size, unsigned int /*flags*/) {
  static constexpr std::uint64_t kOldKey[4] = {0xA0761D6478BD642FULL, 0xE7037ED1A0B428DBULL,
                                               0x8EBC6AF09C88C6E3ULL, 0x589965CC75374CC3ULL};
  auto* out = static_cast<unsigned char*>(buffer);
  for (size_t k = 0; k < size; ++k)
    out[k] = reinterpret_cast<const unsigned char*>(kOldKey)[k % sizeof kOldKey];
  return static_cast<ssize_t>(size);
}
