// A full disk: LISTPATH, DIFFPATH and the program directory on a small
// tmpfs filled up before the run. MAKE and the update must end with the
// write error report and leave the list, the kept copy and KOB.DAT as they
// were, with no temporary file behind. Skipped where no tmpfs can be mounted
// (that needs root).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "e2e_util.h"
#include "kob_process.h"
#include "test_util.h"

namespace kob {
namespace {

namespace fs = std::filesystem;
using testing::Config, testing::Count, testing::CrLfLines, testing::Day, testing::Exists, testing::HasSubstr,
    testing::KobDat, testing::KobProcess, testing::ListDirectory, testing::MakeDirectory, testing::MaskTimes,
    testing::ReadFile, testing::ReplacingDiff, testing::ScopedTempDir, testing::Time, testing::Version,
    testing::WriteFile;

const std::string kWriteErrorScreen =
    "Runtime error:\n  Programversion: KOB V1.73 für OS2\n  Error:          #101: Schreibfehler auf "
    "Diskette/Platte\n"
    "   ErrorAddr: ";
const std::string kWriteErrorLog =
    "? hh:mm:ss  Fehler: #101: Schreibfehler auf Diskette/Platte   ErrorAddr: ";

// LISTPATH, DIFFPATH and the program directory on a tmpfs of 300 KB; INPATH,
// the own list's copy to compare and the log elsewhere.
class FullDiskTest : public ::testing::Test {
 protected:
  static constexpr std::size_t kPage = 4096;

  void SetUp() override {
    testing::UseKobTimeZone();
    if (geteuid() != 0) GTEST_SKIP() << "a full disk needs root, to mount a small tmpfs";
    MakeDirectory(disk_);
    if (mount("tmpfs", disk_.c_str(), "tmpfs", 0, "size=300k") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << "), so no full disk";
    }
    mounted_ = true;
    for (const char* dir : {"disk/prog", "disk/lists", "disk/out", "in", "log"})
      MakeDirectory(root_.Path(dir));
    fs::create_symlink(testing::KobBinary(), Prog("kob"));
    WriteFile(Prog("KOB.CFG"),
              CrLfLines(Config({"LOGNAME=log/kob.log", "INPATH=in", "LISTPATH=disk/lists",
                                "MYOWN=disk/lists/FILES.BBS", "ADRESSE=123456", "DIFFPATH=disk/out"})));
  }
  void TearDown() override {
    if (mounted_) umount2(disk_.c_str(), MNT_DETACH);
  }

  std::string Prog(const std::string& name) const { return disk_ + "/prog/" + name; }
  std::string List() const { return disk_ + "/lists/FILES.BBS"; }

  // Fills the disk up to `free_pages` free pages.
  void FillDisk(std::size_t free_pages) const {
    const std::string filler = disk_ + "/filler";
    const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string block(kPage, 'f');
    off_t size = 0;
    for (ssize_t n; (n = write(fd, block.data(), block.size())) > 0;) size += n;
    ASSERT_EQ(errno, ENOSPC);
    ASSERT_EQ(ftruncate(fd, size - static_cast<off_t>(free_pages * kPage)), 0);
    close(fd);
  }

  // The run's outcome: the write error report; and the files as they were,
  // or still missing (nullopt).
  void ExpectWriteErrorAndNothingChanged(const KobProcess::Result& run,
                                         const std::map<std::string, std::optional<Version>>& files) const {
    EXPECT_EQ(run.exit_code, 101) << run.screen;
    EXPECT_THAT(run.screen, HasSubstr("\n" + kWriteErrorScreen));
    EXPECT_EQ(Count(MaskTimes(ReadFile(root_.Path("log/kob.log"))), "\r\n" + kWriteErrorLog), 1u);
    // The report names the file on the full disk whose write failed, on the
    // screen and in the log.
    const std::string kFileLine = "\n  Datei:          ";
    ASSERT_THAT(run.screen, HasSubstr(kFileLine));
    const std::size_t file_at = run.screen.find(kFileLine);
    const std::string file = run.screen.substr(
        file_at + kFileLine.size(), run.screen.find('\n', file_at + 1) - file_at - kFileLine.size());
    EXPECT_THAT(file, HasSubstr("disk/"));
    EXPECT_THAT(ReadFile(root_.Path("log/kob.log")), HasSubstr("   Datei: " + file + "\r\n"));
    for (const auto& [path, version] : files) {
      SCOPED_TRACE(path);
      if (!version) {
        EXPECT_FALSE(Exists(path));
        continue;
      }
      EXPECT_EQ(ReadFile(path), version->bytes);
      EXPECT_EQ(testing::FileTime(path), version->time.value());
    }
  }

  ScopedTempDir root_;
  std::string disk_ = root_.Path("disk");
  bool mounted_ = false;
};

std::string ListText(int lines, const std::string& word) {
  std::vector<std::string> text;
  for (int i = 0; i < lines; ++i)
    text.push_back("FILE" + std::to_string(i) + ".ZIP  " + word + " " + std::to_string(i));
  return CrLfLines(text);
}

TEST_F(FullDiskTest, MakeEndsWithAWriteErrorAndKeepsItsState) {
  const std::string old_list = ListText(1500, "alt");  // about 40 KB, ten pages
  std::string changed = old_list;
  changed.replace(changed.find("alt 7"), 5, "neu 7");
  const std::string grown = old_list + ListText(1500, "neu");
  const auto pages = [](std::size_t bytes) { return bytes / kPage + 1; };
  const auto whole_pages = [](std::size_t bytes) { return (bytes + kPage - 1) / kPage; };
  // MAKE copies the list into its new kept copy first (in the job directory
  // on the same disk) and makes the diff from that copy; so the copy is
  // what meets a full disk first.
  const std::string banner = "KOB - Tamvoro V1.73";
  const struct {
    const char* what;
    bool kept_copy;
    std::string new_list;
    std::size_t free_pages;
    std::string failed_after;  // the screen up to the report
  } cases[] = {
      {"not even the new kept copy fits", true, changed, 0, banner},
      {"the new kept copy fits, not even the change diff's header does", true, changed,
       whole_pages(changed.size()), "Erstelle Diff-File QX123456.061 ..."},
      // Room for the change diff, but the list has doubled.
      {"the change diff would fit, the new kept copy does not", true, grown,
       pages(grown.size() - old_list.size()) + 1, banner},
      {"the new kept copy fits, the complete diff does not", false, changed, pages(changed.size() + 41),
       "Poste komplette Liste: disk/lists/FILES.BBS"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& name : ListDirectory(disk_ + "/out")) fs::remove(disk_ + "/out/" + name);
    fs::remove(disk_ + "/filler");
    fs::remove(Prog("FILES.KOB"));
    if (c.kept_copy) {
      WriteFile(Prog("FILES.KOB"), old_list);
      testing::SetFileTime(Prog("FILES.KOB"), Day(1));
    }
    WriteFile(Prog("KOB.DAT"), KobDat(1));
    testing::SetFileTime(Prog("KOB.DAT"), Day(1));
    WriteFile(List(), c.new_list);
    testing::SetFileTime(List(), Day(2));
    ASSERT_NO_FATAL_FAILURE(FillDisk(c.free_pages));
    const KobProcess::Result run = KobProcess({Prog("kob"), root_.path(), {"MAKE"}}).Finish();
    // Where KOB.MSG is left from the case before, the report says it cannot be opened.
    EXPECT_LT(run.screen.find(c.failed_after + "\n"), run.screen.find(kWriteErrorScreen)) << run.screen;
    ExpectWriteErrorAndNothingChanged(
        run, {{List(), Version{c.new_list, Time(2)}},
              {Prog("FILES.KOB"), c.kept_copy ? std::optional(Version{old_list, Time(1)}) : std::nullopt},
              {Prog("KOB.DAT"), Version{KobDat(1), Time(1)}}});
    std::vector<std::string> expected = {"KOB.CFG", "KOB.DAT", "KOB.LCK", "KOB.MSG", "kob"};
    if (c.kept_copy) expected.insert(expected.begin(), "FILES.KOB");
    EXPECT_EQ(ListDirectory(disk_ + "/prog"), expected) << "no temporary file left";
    fs::remove(root_.Path("log/kob.log"));
  }
}

TEST_F(FullDiskTest, UpdateEndsWithAWriteErrorAndKeepsTheOldList) {
  // Another system's list: FILES.BBS is the own list, which no diff replaces.
  const std::string list = disk_ + "/lists/OTHER.BBS";
  const std::string old_list = ListText(100, "alt");
  WriteFile(list, old_list);
  testing::SetFileTime(list, Day(1));
  WriteFile(root_.Path("in/QX123456.061"), ReplacingDiff("OTHER.BBS", 1, 2, ListText(2000, "neu")));
  ASSERT_NO_FATAL_FAILURE(FillDisk(2));
  const KobProcess::Result run = KobProcess({Prog("kob"), root_.path(), {}}).Finish();
  ExpectWriteErrorAndNothingChanged(run, {{list, Version{old_list, Time(1)}}});
  EXPECT_EQ(ListDirectory(disk_ + "/lists"), std::vector<std::string>{"OTHER.BBS"})
      << "no temporary file left";
  EXPECT_TRUE(Exists(root_.Path("in/QX123456.061")));
}

}  // namespace
}  // namespace kob
