/*
 * Checks how result numbers become exceptions, and how a stop signal reaches code that only checks
 * results. Success passes silently, while any other number is thrown as a RuntimeError carrying
 * the number, an address and, under conditions, a file name. The path tests depend on state left
 * by the last file operations, so the order of their calls matters. The signal tests run in child
 * processes and report through the exit code, 0 meaning that all conditions held.
 */
#include "frame/errors.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

#include "frame/error_text.h"
#include "platform/error_number.h"
#include "platform/file.h"
#include "platform/process.h"
#include "test_util.h"

namespace kob::frame {
namespace {

TEST(CheckIoTest, ReturnsOnSuccessAndRaisesAFailure) {
  EXPECT_NO_THROW(CheckIo(platform::kOk));
  try {
    CheckIo(platform::kDiskReadError);
    FAIL() << "CheckIo returned after a failure";
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.number, platform::kDiskReadError);
    // The address changes from build to build, so only its form is checked: the fixed prefix
    // followed by exactly eight capital hexadecimal digits.
    const std::string line = RuntimeErrorLine(error.number, error.address);
    const std::string prefix = "Fehler: #100: Lesefehler von Diskette/Platte   ErrorAddr: ";
    ASSERT_EQ(line.size(), prefix.size() + 8);
    EXPECT_EQ(line.substr(0, prefix.size()), prefix);
    EXPECT_EQ(line.find_first_not_of("0123456789ABCDEF", prefix.size()), std::string::npos) << line;
  }
}

TEST(RaiseRuntimeErrorTest, CarriesTheNumber) {
  EXPECT_THROW(RaiseRuntimeError(platform::kHeapOverflow), RuntimeError);
  try {
    RaiseRuntimeError(-112);
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.number, -112);
  }
}

// The error names the file of the last failed file operation, when that
// failed with the error's number and nothing has succeeded since.
TEST(RaiseRuntimeErrorTest, NamesTheFileWhoseOperationFailed) {
  kob::testing::ScopedTempDir dir;
  const std::string missing = dir.Path("missing");
  // The marker text for a check that did not throw keeps that case apart from an error with an
  // empty path, which two of the cases below expect.
  const auto path_of = [](int result) {
    try {
      CheckIo(result);
    } catch (const RuntimeError& error) {
      return error.path;
    }
    return std::string("(no error)");
  };
  platform::File file;
  // The number of this failure is used again for the last case, so that there only the successful
  // operation in between can account for the empty path.
  const int rc = platform::File::OpenExisting(missing, platform::OpenMode::kRead, &file);
  EXPECT_EQ(path_of(rc), missing);
  (void)platform::File::OpenExisting(missing, platform::OpenMode::kRead, &file);
  EXPECT_EQ(path_of(platform::kDiskWriteError), "") << "another error than the failed operation's";
  (void)platform::File::OpenExisting(missing, platform::OpenMode::kRead, &file);
  ASSERT_EQ(platform::MakeDirectory(dir.Path("made")), platform::kOk);
  EXPECT_EQ(path_of(rc), "") << "an operation succeeded since";
}

// A stop signal unwinds the run from the next check on, once; after that
// (the run is reporting and ending) checks behave as before. In a child:
// the signal is the process's for good.
TEST(CheckStopTest, AStopSignalIsRaisedOnceAtTheNextCheck) {
  EXPECT_EXIT(
      {
        platform::InitProcess();
        CheckStop();
        CheckIo(platform::kOk);
        raise(SIGTERM);
        int raised = 0;
        try {
          // The result is a success, so whatever is thrown here comes from the pending signal
          // alone.
          CheckIo(platform::kOk);
        } catch (const StopSignalled& stop) {
          raised = stop.signal_number;
        }
        CheckStop();
        bool runtime_error = false;
        try {
          // The signal has been delivered once by now, so a failing result must come out as a
          // RuntimeError again and not as a second StopSignalled.
          CheckIo(platform::kDiskReadError);
        } catch (const RuntimeError& error) {
          runtime_error = error.number == platform::kDiskReadError;
        }
        _exit(raised == SIGTERM && runtime_error ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(CheckStopTest, HeldBeforeTheSignalNothingIsRaised) {
  // Holding suppresses only the exception: StopSignal must still report SIGINT afterwards.
  EXPECT_EXIT(
      {
        platform::InitProcess();
        HoldStopSignal();
        raise(SIGINT);
        CheckStop();
        CheckIo(platform::kOk);
        _exit(platform::StopSignal() == SIGINT ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(IoFailedTest, EveryNumberButZeroIsAFailure) {
  EXPECT_FALSE(IoFailed(platform::kOk));
  EXPECT_TRUE(IoFailed(platform::kFileNotFound));
  EXPECT_TRUE(IoFailed(-3));
}

}  // namespace
}  // namespace kob::frame
