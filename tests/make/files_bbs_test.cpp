#include "make/files_bbs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.h"

namespace kob::make {
namespace {

using testing::ReadFile, testing::ScopedTempDir, testing::WriteFile;

TEST(FilesBbsTest, TheLineNamesTheFileTheListTheDayAndTheArchiver) {
  EXPECT_EQ(FilesBbsLine("QX123456.Z42", "FILES.LST", "042", 4),
            "QX123456.Z42 Pendrak f\x81r    FILES.LST   Tag: 042 (ZIP)");
  EXPECT_EQ(FilesBbsLine("QX123456.042", "A-VERY-LONG.NAME", "042", 0),
            "QX123456.042 Pendrak f\x81r A-VERY-LONG.NAME   Tag: 042 (ungepackt)");
  EXPECT_EQ(FilesBbsSignatureLine("QS123456.Z42", "FILES.LST", "042"),
            "QS123456.Z42 Pendrak f\x81r    FILES.LST   Tag: 042 (Signatur)");
}

// The FILES.BBS lines (the diff's, and its signature's) must be there
// once: not again after a run that wrote them, again where a power loss
// left a piece of them or zero bytes, or where a run of an earlier version
// wrote only the diff's. Safeguard: FILES.BBS's size before the lines, from
// the journal.
TEST(FilesBbsTest, TheLinesAreAddedOnceWhateverAnEarlierTryLeft) {
  const std::string line = FilesBbsLine("QX123456.061", "FILES.BBS", "061", 0);
  const std::string signature_line = FilesBbsSignatureLine("QS123456.061", "FILES.BBS", "061");
  const std::string ended = line + "\r\n";
  const std::string both = ended + signature_line + "\r\n";
  const struct {
    const char* what;
    std::vector<std::string> lines;
    std::string tail;  // behind the old text when the lines are added
    std::string expected_tail;
  } cases[] = {
      {"not written", {line}, "", ended},
      {"written", {line}, ended, ended},
      {"written, another line after it", {line}, ended + "LATER\r\n", ended + "LATER\r\n"},
      {"a piece of it", {line}, ended.substr(0, 20), ended},
      {"zero bytes in its place", {line}, std::string(ended.size(), '\0'), ended},
      {"a piece and zero bytes", {line}, ended.substr(0, 9) + std::string(30, '\0'), ended},
      {"another program's line", {line}, "OTHER\r\n", "OTHER\r\n" + ended},
      {"two lines, not written", {line, signature_line}, "", both},
      {"two lines, written", {line, signature_line}, both, both},
      {"two lines, only the first written", {line, signature_line}, ended, both},
      {"two lines, a piece of the second", {line, signature_line}, both.substr(0, ended.size() + 7), both},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    WriteFile(FilesBbsPath(dir.path()), "OLD\r\n" + c.tail);
    AddFilesBbsLinesOnce(dir.path(), 5, c.lines);
    EXPECT_EQ(ReadFile(FilesBbsPath(dir.path())), "OLD\r\n" + c.expected_tail);
  }
  ScopedTempDir missing;
  AddFilesBbsLinesOnce(missing.path(), 0, {line});
  EXPECT_EQ(ReadFile(FilesBbsPath(missing.path())), ended) << "a missing FILES.BBS is created";
}

}  // namespace
}  // namespace kob::make
