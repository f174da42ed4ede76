#include "make/files_bbs.h"

#include <gtest/gtest.h>

#include <string>

#include "test_util.h"

namespace kob::make {
namespace {

using kob::testing::ReadFile;
using kob::testing::ScopedTempDir;
using kob::testing::WriteFile;

TEST(FilesBbsTest, TheLineNamesTheFileTheListTheDayAndTheArchiver) {
  EXPECT_EQ(FilesBbsLine("QX123456.Z42", "FILES.LST", "042", 4),
            "QX123456.Z42 Pendrak f\x81r    FILES.LST   Tag: 042 (ZIP)");
  EXPECT_EQ(FilesBbsLine("QX123456.042", "A-VERY-LONG.NAME", "042", 0),
            "QX123456.042 Pendrak f\x81r A-VERY-LONG.NAME   Tag: 042 (ungepackt)");
}

// The FILES.BBS line must be there once: not again after a run that wrote
// it, again where a power loss left a piece of it or zero bytes. Safeguard:
// FILES.BBS's size before the line, from the journal.
TEST(FilesBbsTest, TheLineIsAddedOnceWhateverAnEarlierTryLeft) {
  const std::string line = FilesBbsLine("QX123456.061", "FILES.BBS", "061", 0);
  const std::string ended = line + "\r\n";
  const struct {
    const char* what;
    std::string tail;  // behind the old text when the line is added
    std::string expected_tail;
  } cases[] = {
      {"not written", "", ended},
      {"written", ended, ended},
      {"written, another line after it", ended + "LATER\r\n", ended + "LATER\r\n"},
      {"a piece of it", ended.substr(0, 20), ended},
      {"zero bytes in its place", std::string(ended.size(), '\0'), ended},
      {"a piece and zero bytes", ended.substr(0, 9) + std::string(30, '\0'), ended},
      {"another program's line", "OTHER\r\n", "OTHER\r\n" + ended},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    WriteFile(FilesBbsPath(dir.path()), "OLD\r\n" + c.tail);
    AddFilesBbsLineOnce(dir.path(), 5, line);
    EXPECT_EQ(ReadFile(FilesBbsPath(dir.path())), "OLD\r\n" + c.expected_tail);
  }
  ScopedTempDir missing;
  AddFilesBbsLineOnce(missing.path(), 0, line);
  EXPECT_EQ(ReadFile(FilesBbsPath(missing.path())), ended) << "a missing FILES.BBS is created";
}

}  // namespace
}  // namespace kob::make
