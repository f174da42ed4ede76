#include "frame/errors.h"

#include <gtest/gtest.h>

#include "frame/error_text.h"
#include "platform/error_number.h"
#include "platform/file.h"
#include "test_util.h"

namespace kob::frame {
namespace {

using kob::testing::ScopedTempDir;

TEST(CheckIoTest, ReturnsOnSuccessAndRaisesAFailure) {
  EXPECT_NO_THROW(CheckIo(platform::kOk));
  try {
    CheckIo(platform::kDiskReadError);
    FAIL() << "CheckIo returned after a failure";
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.number, platform::kDiskReadError);
    const std::string line = RuntimeErrorLine(error.number, error.address);
    const std::string prefix = "Fehler: #100: Lesefehler von Diskette/Platte   ErrorAddr: ";
    ASSERT_EQ(line.size(), prefix.size() + 8);
    EXPECT_EQ(line.substr(0, prefix.size()), prefix);
    EXPECT_EQ(line.find_first_not_of("0123456789ABCDEF", prefix.size()), std::string::npos) << line;
  }
}

TEST(CheckIoTest, LeavesLastIoResultAlone) {
  ASSERT_TRUE(IoFailed(platform::kFileNotFound));
  EXPECT_THROW(CheckIo(platform::kDiskWriteError), RuntimeError);
  EXPECT_EQ(LastIoResult(), platform::kFileNotFound);
  EXPECT_FALSE(IoFailed(platform::kOk));
}

TEST(RaiseRuntimeErrorTest, CarriesTheNumber) {
  EXPECT_THROW(RaiseRuntimeError(platform::kHeapOverflow), RuntimeError);
  try {
    RaiseRuntimeError(-112);
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.number, -112);
  }
}

TEST(IoFailedTest, KeepsTheCodeOfTheLastCheck) {
  EXPECT_FALSE(IoFailed(platform::kOk));
  EXPECT_EQ(LastIoResult(), 0);
  EXPECT_TRUE(IoFailed(platform::kFileNotFound));
  EXPECT_EQ(LastIoResult(), platform::kFileNotFound);
  EXPECT_TRUE(IoFailed(-3));
  EXPECT_EQ(LastIoResult(), -3);
  EXPECT_FALSE(IoFailed(platform::kOk));  // a successful check clears it
  EXPECT_EQ(LastIoResult(), 0);
}

TEST(OpenExistingTest, OpensInBothModesAndNeverCreates) {
  ScopedTempDir dir;
  const std::string path = dir.Path("list");
  kob::testing::WriteFile(path, "abc");
  platform::File file;
  ASSERT_FALSE(IoFailed(OpenExisting(path, AccessMode::kReadWrite, &file)));
  char byte = 0;
  ASSERT_EQ(file.ReadExact(&byte, 1), platform::kOk);
  EXPECT_EQ(byte, 'a');
  ASSERT_EQ(file.Write("X", 1), platform::kOk);
  ASSERT_FALSE(IoFailed(OpenExisting(path, AccessMode::kWriteOnly, &file)));
  std::int64_t size = 0;
  ASSERT_EQ(file.Size(&size), platform::kOk);
  EXPECT_EQ(size, 3);
  std::size_t got = 0;
  EXPECT_NE(file.Read(&byte, 1, &got), platform::kOk);  // write only
  ASSERT_EQ(file.Close(), platform::kOk);
  EXPECT_EQ(kob::testing::ReadFile(path), "aXc");

  EXPECT_TRUE(IoFailed(OpenExisting(dir.Path("missing"), AccessMode::kReadWrite, &file)));
  EXPECT_EQ(LastIoResult(), platform::kFileNotFound);
  EXPECT_FALSE(file.is_open());
  EXPECT_FALSE(kob::testing::Exists(dir.Path("missing")));
  EXPECT_EQ(OpenExisting(dir.path(), AccessMode::kReadWrite, &file), platform::kAccessDenied);
}

}  // namespace
}  // namespace kob::frame
