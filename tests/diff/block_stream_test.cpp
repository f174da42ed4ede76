/*
 * Runs BlockReader and BlockWriter on real files in a temporary directory and compares the result
 * with the known pattern in the input. The fixture writes that pattern and opens both files before
 * the test body builds its readers and writers on them. Output bytes have to be flushed by the
 * writer before Output closes the file and reads it back.
 */
#include "diff/block_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "frame/transfer.h"
#include "platform/file.h"
#include "test_util.h"

namespace kob::diff {
namespace {

// The i / 251 term shifts the sequence by one letter every 251 bytes, so it repeats after 6526
// bytes instead of 26 and a misplaced piece shows. No byte is zero, which sets file bytes apart
// from filled-in ones.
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

  // Declared first, so it is destroyed after the File members below.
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
    // Seven lengths run against a cycle of three, so a length changes its role: 12 is copied in
    // round 0 and skipped in round 7, if the data lasts that long.
    if (round % 3 == 1) {
      reader.Skip(step);
    } else {
      expected += data_.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(step));
      // CopySome may take less than asked, so its return value drives the loop.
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

// A file that shrinks while it is read (a diff still being rewritten) gives
// zeros in place of the bytes it no longer has, and says so; it never ends
// the run.
TEST_F(BlockStreamTest, AFileThatShrinksWhileReadSaysSo) {
  for (const bool copy : {false, true}) {
    SCOPED_TRACE(copy ? "CopySome" : "Read");
    ASSERT_EQ(platform::File::OpenExisting(dir_.Path("in"), platform::OpenMode::kReadWrite, &in_), 0);
    // The reader must be built before the truncation, while the file still has its full length.
    BlockReader reader(&in_, 0);
    ASSERT_EQ(in_.Truncate(100), 0);
    BlockWriter writer(&out_);
    // Filled with x so that zeros found later were put there by Read.
    std::string got(1000, 'x');
    if (copy) {
      for (std::size_t done = 0; done < got.size();)
        done += reader.CopySome(&writer, 1000 - static_cast<std::int64_t>(done));
      EXPECT_EQ(writer.end().size(), 1000);
    } else {
      reader.Read(got.data(), got.size());
      EXPECT_EQ(got.substr(0, 100), data_.substr(0, 100));
      EXPECT_EQ(got.substr(100), std::string(900, '\0'));
    }
    EXPECT_TRUE(reader.shrank());
    // Restores the full file for the next round and for the reader after the loop, which must not
    // report shrinking.
    testing::WriteFile(dir_.Path("in"), data_);
  }
  BlockReader whole(&in_, 0);
  std::string all(data_.size(), '\0');
  whole.Read(all.data(), all.size());
  EXPECT_FALSE(whole.shrank());
}

// What the writer tells of its end, whatever the pieces it was given.
TEST_F(BlockStreamTest, TheWriterKnowsHowItsOutputEnds) {
  BlockWriter writer(&out_);
  // The CR and LF come in separate commits, so the line end is recognised only if the writer's
  // state carries over from piece to piece.
  for (const std::string& piece : {std::string("A\r"), std::string("\n"), std::string(3, kCtrlZ)}) {
    const std::span<char> room = writer.Room();
    std::copy(piece.begin(), piece.end(), room.begin());
    writer.Commit(piece.size());
  }
  EXPECT_EQ(writer.end().size(), 6);
  EXPECT_EQ(writer.end().ctrl_z_run(), 3);
  EXPECT_TRUE(writer.end().text_ends_line());
}

TEST_F(BlockStreamTest, PositionBeyondTheEndLeavesNothing) {
  // The count stops at 0 instead of going to -10.
  BlockReader reader(&in_, static_cast<std::int64_t>(data_.size()) + 10);
  EXPECT_EQ(reader.remaining(), 0);
}

}  // namespace
}  // namespace kob::diff
