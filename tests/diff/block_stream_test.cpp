#include "diff/block_stream.h"

#include <gtest/gtest.h>

#include <string>

#include "frame/transfer.h"
#include "platform/file.h"
#include "test_util.h"

namespace kob::diff {
namespace {

std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return bytes;
}

class BlockStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = Pattern(3 * frame::kTransferBufferSize + 123);
    testing::WriteFile(dir_.Path("in"), data_);
    ASSERT_EQ(platform::File::OpenExisting(dir_.Path("in"), platform::OpenMode::kRead, &in_), 0);
    ASSERT_EQ(platform::File::Create(dir_.Path("out"), &out_), 0);
  }

  std::string Output() {
    EXPECT_EQ(out_.Close(), 0);
    return testing::ReadFile(dir_.Path("out"));
  }

  testing::ScopedTempDir dir_;
  std::string data_;
  platform::File in_;
  platform::File out_;
};

// Small reads, skips and copies of every length mix with buffer refills and
// direct reads; the output must be exactly the chosen pieces.
TEST_F(BlockStreamTest, PiecesOfAnySizeComeOutInOrder) {
  BlockReader reader(&in_, 5);
  BlockWriter writer(&out_);
  std::string expected;
  std::int64_t at = 5;
  const std::int64_t steps[] = {12,     3, BlockReader::kBufferSize - 1, 2,
                                300000, 1, BlockReader::kBufferSize + 9};
  for (int round = 0; reader.remaining() > 0; ++round) {
    const std::int64_t step = std::min(steps[round % 7], reader.remaining());
    if (round % 3 == 1) {
      reader.Skip(step);
    } else {
      expected += data_.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(step));
      for (std::int64_t left = step; left > 0;)
        left -= static_cast<std::int64_t>(reader.CopySome(&writer, left));
    }
    at += step;
  }
  writer.Flush();
  EXPECT_EQ(Output(), expected);
}

TEST_F(BlockStreamTest, ReadCrossesTheBuffer) {
  BlockReader reader(&in_, 0);
  std::string first(10, '\0');
  reader.Read(first.data(), first.size());
  std::string second(BlockReader::kBufferSize + 50, '\0');
  reader.Read(second.data(), second.size());
  EXPECT_EQ(first + second, data_.substr(0, first.size() + second.size()));
  EXPECT_EQ(reader.remaining(), static_cast<std::int64_t>(data_.size() - first.size() - second.size()));
}

TEST_F(BlockStreamTest, PositionBeyondTheEndLeavesNothing) {
  BlockReader reader(&in_, static_cast<std::int64_t>(data_.size()) + 10);
  EXPECT_EQ(reader.remaining(), 0);
}

}  // namespace
}  // namespace kob::diff
