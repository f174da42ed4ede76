#include "platform/random.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "platform/error_number.h"

namespace kob::platform {
namespace {

// Two draws of 32 bytes agree only by a chance of 2^-256; a large request is
// filled to its end, not cut where the kernel hands out less at a time.
TEST(RandomBytesTest, FillsEveryByteAnew) {
  std::array<std::uint8_t, 32> first{};
  std::array<std::uint8_t, 32> second{};
  ASSERT_EQ(RandomBytes(first.data(), first.size()), kOk);
  ASSERT_EQ(RandomBytes(second.data(), second.size()), kOk);
  EXPECT_NE(first, second);
  std::vector<std::uint8_t> large(std::size_t{1} << 20);
  ASSERT_EQ(RandomBytes(large.data(), large.size()), kOk);
  int zeros_at_end = 0;
  for (std::size_t k = large.size() - 64; k < large.size(); ++k) zeros_at_end += large[k] == 0 ? 1 : 0;
  EXPECT_LT(zeros_at_end, 16);
}

}  // namespace
}  // namespace kob::platform
