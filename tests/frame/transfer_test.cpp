/*
 * Checks that a copy between two open files starts at the source's current position, runs to its
 * end and returns the number of bytes copied, and that a failing write is thrown as a
 * RuntimeError.
 */
#include "frame/transfer.h"

#include <gtest/gtest.h>

#include "frame/errors.h"
#include "platform/error_number.h"
#include "platform/file.h"
#include "test_util.h"

namespace kob::frame {
namespace {

using testing::ReadFile, testing::ScopedTempDir, testing::WriteFile;

// The added i / 251 keeps the bytes from repeating every 256: byte 0 is 0, byte 256 is 1. A block
// that is lost or copied twice therefore shifts the content visibly.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

TEST(CopyToEndTest, CopiesFromThePositionToTheEndAcrossBufferBoundaries) {
  const std::size_t sizes[] = {0,
                               1,
                               kTransferBufferSize - 1,
                               kTransferBufferSize,
                               kTransferBufferSize + 1,
                               2 * kTransferBufferSize + 17};
  for (const std::size_t size : sizes) {
    SCOPED_TRACE(size);
    ScopedTempDir dir;
    // The 41 bytes skipped below come on top, so exactly size bytes remain to be copied; with size
    // 0 the copy starts at the end.
    const std::string bytes = Pattern(size + 41);
    WriteFile(dir.Path("from"), bytes);
    platform::File from;
    platform::File to;
    ASSERT_EQ(platform::File::OpenExisting(dir.Path("from"), platform::OpenMode::kRead, &from),
              platform::kOk);
    ASSERT_EQ(platform::File::Create(dir.Path("to"), &to), platform::kOk);
    ASSERT_EQ(from.Seek(41), platform::kOk);  // behind a diff header
    EXPECT_EQ(CopyToEnd(&from, &to), static_cast<std::int64_t>(size));
    ASSERT_EQ(to.Close(), platform::kOk);
    // A plain comparison keeps a failure from printing the whole contents.
    EXPECT_TRUE(ReadFile(dir.Path("to")) == bytes.substr(41));
  }
}

TEST(CopyToEndTest, AFailingWriteIsARuntimeError) {
  ScopedTempDir dir;
  WriteFile(dir.Path("from"), "abc");
  platform::File from;
  platform::File to;  // never opened
  ASSERT_EQ(platform::File::OpenExisting(dir.Path("from"), platform::OpenMode::kRead, &from), platform::kOk);
  EXPECT_THROW(CopyToEnd(&from, &to), RuntimeError);
}

}  // namespace
}  // namespace kob::frame
