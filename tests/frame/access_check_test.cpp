#include "frame/access_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.h"

namespace kob::frame {
namespace {

using testing::MakeDirectory, testing::ScopedTempDir, testing::WriteFile;

TEST(PermissionTextTest, ShowsTheBitsAsLsDoes) {
  EXPECT_EQ(PermissionText(0644), "rw-r--r--");
  EXPECT_EQ(PermissionText(0640), "rw-r-----");
  EXPECT_EQ(PermissionText(0), "---------");
  EXPECT_EQ(PermissionText(0777), "rwxrwxrwx");
  EXPECT_EQ(PermissionText(0501), "r-x-----x");
}

// A sender whose every file is there; refusals by permission are covered by
// the end-to-end test of --check, which can run kob without root's
// override.
class AccessProblemsTest : public ::testing::Test {
 protected:
  AccessProblemsTest() {
    for (const char* sub : {"lists", "log", "out"}) MakeDirectory(dir_.Path(sub));
    for (const char* file : {"log/kob.log", "KOB.MSG", "KOB.LCK", "lists/OWN.LST", "lists/OTHER.LST",
                             "OWN.KOB", "KOB.DAT", "KOB.CPL", "out/FILES.BBS"}) {
      WriteFile(dir_.Path(file), "x");
    }
    s_.LogName = dir_.Path("log/kob.log");
    s_.LogDir = dir_.Path("log/");
    s_.ListPath = s_.OwnListDir = dir_.Path("lists");
    s_.MyOwn = "OWN.LST";
    s_.DiffPath = dir_.Path("out");
    s_.FilesBbs = true;
    s_.ProgramDir = dir_.path();
  }

  ScopedTempDir dir_;
  Settings s_;
};

TEST_F(AccessProblemsTest, FilesThatCanBeOpenedOrAreMissingAreNone) {
  EXPECT_EQ(AccessProblems(s_), std::vector<std::string>{});
  s_.LogName = dir_.Path("log/new.log");  // created by the run
  s_.MyOwn = "NEW.LST";                   // --check says "fehlt" itself
  EXPECT_EQ(AccessProblems(s_), std::vector<std::string>{});
}

TEST_F(AccessProblemsTest, AnEntryThatIsNoFileIsNamedWithItsSource) {
  s_.LogName = dir_.Path("log");
  MakeDirectory(dir_.Path("FILES.DAT"));  // not a list: LISTPATH holds only files
  s_.LogOneForEach = true;
  MakeDirectory(dir_.Path("log/QX123456.LOG"));
  EXPECT_EQ(
      AccessProblems(s_),
      (std::vector<std::string>{
          "Datei \"" + dir_.Path("log") + "\" aus LOGNAME ist nicht beschreibbar (keine normale Datei) !",
          "Datei \"" + dir_.Path("log/QX123456.LOG") +
              "\" aus LOGSTYLE=ONEFOREACH ist nicht beschreibbar (keine normale Datei) !"}));
}

}  // namespace
}  // namespace kob::frame
