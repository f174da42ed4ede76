// Power loss right after a run: the sender's or receiver's directories lie
// on an ext4 file system in an image file on a loop device. Right after kob
// ends, the image file is copied as it stands, which is what the disk holds
// at that moment, and the copy is mounted with its journal replayed: the
// state the system would find after the power came back. Whatever it shows
// must fit together: a new KOB.DAT or kept copy only beside a whole diff or
// archive and its FILES.BBS line; a receiver's list old or new, never a
// mixture.
//
// Needs root (loop devices, mounting). The images are attached and mounted
// as `mount -o loop` would, through /dev/loop-control and the loop ioctls,
// so that no tool's output has to be parsed. Every mount lives in a mount
// namespace of the test's own, so that the kernel takes them down when the
// test ends in any way, and the loop devices are set to detach themselves
// when their last mount goes (autoclear).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/loop.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "e2e_util.h"
#include "kob_process.h"
#include "list_reference.h"
#include "robustness_util.h"
#include "sign/key_pair.h"
#include "test_util.h"

namespace kob {
namespace {

namespace fs = std::filesystem;
using testing::Config, testing::CrLfLines, testing::Day, testing::KobDat, testing::KobProcess,
    testing::ReadFile, testing::RunTool, testing::ScopedTempDir, testing::Time, testing::Version,
    testing::VersionOf, testing::WriteFile;

constexpr int kRuns = 7;  // a first complete diff and six change diffs

// An image file mounted through a loop device of its own; unmounted and
// detached by the destructor.
class Mounted {
 public:
  // Empty error(): mounted at `dir`.
  Mounted(const std::string& image, const std::string& dir, bool read_only) : dir_(dir) {
    const int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (control < 0) {
      error_ = std::string("no /dev/loop-control: ") + std::strerror(errno);
      return;
    }
    const int backing = open(image.c_str(), O_RDWR | O_CLOEXEC);
    for (int tries = 0; tries < 20 && loop_ < 0; ++tries) {
      const int number = ioctl(control, LOOP_CTL_GET_FREE);
      if (number < 0) break;
      const std::string device = "/dev/loop" + std::to_string(number);
      const int fd = open(device.c_str(), O_RDWR | O_CLOEXEC);
      if (fd < 0) continue;
      if (ioctl(fd, LOOP_SET_FD, backing) != 0) {  // taken by another test meanwhile
        close(fd);
        continue;
      }
      loop_info64 info{};
      info.lo_flags = LO_FLAGS_AUTOCLEAR;
      (void)ioctl(fd, LOOP_SET_STATUS64, &info);
      loop_ = fd;
      device_ = device;
    }
    close(backing);
    close(control);
    if (loop_ < 0) {
      error_ = std::string("no free loop device: ") + std::strerror(errno);
      return;
    }
    // A read-only mount of a writable device still replays the journal.
    if (mount(device_.c_str(), dir_.c_str(), "ext4", read_only ? MS_RDONLY : 0, "") != 0) {
      error_ = "cannot mount " + device_ + ": " + std::strerror(errno);
      return;
    }
    mounted_ = true;
  }
  ~Mounted() {
    if (mounted_ && umount2(dir_.c_str(), 0) != 0) umount2(dir_.c_str(), MNT_DETACH);
    if (loop_ >= 0) {
      (void)ioctl(loop_, LOOP_CLR_FD, 0);
      close(loop_);
    }
  }
  Mounted(const Mounted&) = delete;
  Mounted& operator=(const Mounted&) = delete;

  const std::string& error() const { return error_; }

 private:
  std::string dir_;
  std::string device_;
  std::string error_;
  int loop_ = -1;
  bool mounted_ = false;
};

class PowerLossTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::UseKobTimeZone();
    if (geteuid() != 0) GTEST_SKIP() << "power loss needs root, to mount an ext4 image on a loop device";
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      GTEST_SKIP() << "no mount namespace of its own here (" << std::strerror(errno) << ")";
    image_ = root_.Path("disk.img");
    fs::create_directories(disk_);
    fs::create_directories(copy_dir_);
    {
      const int fd = open(image_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      ASSERT_EQ(ftruncate(fd, 64 << 20), 0);
      close(fd);
    }
    if (RunTool({"mkfs.ext4", "-q", "-F", "-b", "4096", "-E", "lazy_itable_init=0,lazy_journal_init=0",
                 image_}) != 0)
      GTEST_SKIP() << "mkfs.ext4 cannot make the image";
    live_.emplace(image_, disk_, false);
    if (!live_->error().empty()) GTEST_SKIP() << live_->error();
    fs::create_directories(root_.Path("keys"));
    ASSERT_EQ(sign::WriteKeyPair(root_.Path("keys"), &keys_), "");
  }

  // Lays a sender (or receiver) instance out on the disk: prog/ with the kob
  // link and KOB.CFG, own/, in/, lists/, out/, log/.
  void MakeInstance(const std::vector<std::string>& config) const {
    for (const char* dir : {"prog", "own", "in", "lists", "out", "log"})
      fs::create_directories(disk_ + "/" + dir);
    fs::create_symlink(testing::KobBinary(), disk_ + "/prog/kob");
    WriteFile(disk_ + "/prog/KOB.CFG", CrLfLines(Config(config)));
  }

  // Everything so far on the disk for good, then one kob run, then the image
  // as it stands copied and mounted at copy_dir_. Returns the exit code.
  int RunAndLosePower(const std::vector<std::string>& args, std::optional<Mounted>* copy,
                      std::string* screen) {
    const int fd = open(disk_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    syncfs(fd);
    close(fd);
    KobProcess::Result run = KobProcess({disk_ + "/prog/kob", disk_, args}).Finish();
    const std::string copied = root_.Path("copy.img");
    fs::remove(copied);
    fs::copy_file(image_, copied);
    *screen = run.screen;
    copy->emplace(copied, copy_dir_, true);
    return run.exit_code;
  }

  std::string Live(const std::string& relative) const { return disk_ + "/" + relative; }
  std::string Copied(const std::string& relative) const { return copy_dir_ + "/" + relative; }

  ScopedTempDir root_;
  std::string image_;
  std::string disk_ = root_.Path("disk");
  std::string copy_dir_ = root_.Path("copy");
  std::optional<Mounted> live_;
  sign::KeyPairFiles keys_;  // beside the disk, never lost
};

std::string DayList(int day) {
  return testing::EditedList(testing::ListText(3000, "alt"), 50 + day, "neu" + std::to_string(day), day * 10);
}

// MAKE on the disk, unpacked and with ZIP, signing with SIGNKEY: a first
// complete diff, then change diffs. On each copy: where KOB.DAT or the kept
// copy is new, the diff (or archive) must be there whole and the FILES.BBS
// lines in place; a diff that is there has its good signature beside it.
// Safeguards: the diff, the archive, its signature and the FILES.BBS lines
// forced to the disk and DIFFPATH synced before the kept copy and KOB.DAT
// are replaced; the signature renamed into DIFFPATH and DIFFPATH synced
// before the diff is renamed.
TEST_F(PowerLossTest, AfterMakeANewStateOnDiskHasItsDiffOnDisk) {
  for (const std::string archiver : {"", "ZIP"}) {
    SCOPED_TRACE(archiver.empty() ? "unpacked" : archiver);
    for (const auto& entry : fs::directory_iterator(disk_)) {
      if (entry.path().filename() != "lost+found") fs::remove_all(entry.path());
    }
    std::vector<std::string> config = {
        "LOGNAME=log/kob.log", "INPATH=in",    "LISTPATH=lists", "MYOWN=own/FILES.BBS",
        "ADRESSE=123456",      "DIFFPATH=out", "FILESBBS",       "SIGNKEY=" + keys_.secret_key};
    if (!archiver.empty()) config.insert(config.end(), {"PACKER=ZIP", "OS2PACKERZIP=zip -j -q %A %F"});
    MakeInstance(config);
    int lost = 0;
    std::vector<std::string> losses;
    std::string previous;
    for (int day = 1; day <= kRuns; ++day) {
      SCOPED_TRACE("day " + std::to_string(day));
      const std::string list = DayList(day);
      WriteFile(Live("own/FILES.BBS"), list);
      testing::SetFileTime(Live("own/FILES.BBS"), Day(day));
      std::optional<Mounted> copy;
      std::string screen;
      ASSERT_EQ(RunAndLosePower({"MAKE"}, &copy, &screen), 0) << screen;
      ASSERT_TRUE(copy->error().empty()) << copy->error();
      const std::string day_ext = "0" + std::to_string(59 + day);
      const std::string produced = "QX123456." + (archiver.empty() ? day_ext : "Z" + day_ext.substr(1));
      const bool kob_dat_new = ReadFile(Copied("prog/KOB.DAT")) == KobDat(day);
      const std::optional<Version> kept = VersionOf(Copied("prog/FILES.KOB"));
      const bool kept_new = kept && kept->bytes == list && kept->time == Time(day);
      std::vector<std::string> faults;
      if (testing::Exists(Copied("out/" + produced))) {
        const std::string fault = testing::SignatureFault(Copied("out"), keys_.public_key, produced,
                                                          static_cast<std::int32_t>(list.size()), Time(day));
        if (!fault.empty()) faults.push_back(fault);
      }
      if (kob_dat_new || kept_new) {
        const std::string on_copy = Copied("out/" + produced);
        std::optional<std::string> diff;
        if (!testing::Exists(on_copy)) {
          faults.push_back(produced + " is missing");
        } else {
          diff = archiver.empty() ? std::optional(ReadFile(on_copy)) : testing::UnzippedDiff(on_copy);
          if (!diff)
            faults.push_back(produced + " is a damaged archive of " +
                             std::to_string(ReadFile(on_copy).size()) + " bytes");
        }
        if (diff && reference::ApplyModelDiff(previous, *diff) != list)
          faults.push_back(produced + " holds " + std::to_string(diff->size()) + " bytes, no whole diff");
        const std::string bbs = ReadFile(Copied("out/FILES.BBS"));
        if (bbs != ReadFile(Live("out/FILES.BBS")))
          faults.push_back("FILES.BBS has " + std::to_string(bbs.size()) + " bytes, not its new line" +
                           (bbs.find(std::string(8, '\0')) != std::string::npos ? " (NUL bytes)" : ""));
      }
      if (!faults.empty()) {
        ++lost;
        std::string text = "day " + std::to_string(day) + (kob_dat_new ? ", KOB.DAT new" : "") +
                           (kept_new ? ", kept copy new" : "") + ":";
        for (const std::string& f : faults) text += " " + f + ";";
        losses.push_back(text);
      }
      previous = list;
    }
    std::string shown;
    for (const std::string& l : losses) shown += "\n  " + l;
    EXPECT_EQ(lost, 0) << lost << " of " << kRuns << " runs lost their diff to the power loss:" << shown;
    RecordProperty(archiver.empty() ? "lost_unpacked" : "lost_zip", lost);
  }
}

// The update on the disk, applying a change diff and a complete diff: on each
// copy the receiver's list is the old one or the new one, bytes and time.
TEST_F(PowerLossTest, AfterAnUpdateTheListOnDiskIsOldOrNew) {
  MakeInstance({"LOGNAME=log/kob.log", "INPATH=in", "LISTPATH=lists"});
  int mixed = 0;
  std::vector<std::string> faults;
  WriteFile(Live("lists/FILES.BBS"), DayList(1));
  testing::SetFileTime(Live("lists/FILES.BBS"), Day(1));
  for (int day = 2; day <= 2 * kRuns + 1; ++day) {  // each kind of diff kRuns times
    SCOPED_TRACE("day " + std::to_string(day));
    const Version old_list{DayList(day - 1), Time(day - 1)};
    const Version new_list{DayList(day), Time(day)};
    const bool complete = day % 2 == 0;
    WriteFile(Live("in/QX123456.0" + std::to_string(59 + day)),
              complete ? testing::Diff("FILES.BBS", 0, day, new_list.bytes)
                       : testing::ReplacingDiff("FILES.BBS", day - 1, day, new_list.bytes));
    std::optional<Mounted> copy;
    std::string screen;
    ASSERT_EQ(RunAndLosePower({}, &copy, &screen), 0) << screen;
    ASSERT_TRUE(copy->error().empty()) << copy->error();
    ASSERT_EQ(ReadFile(Live("lists/FILES.BBS")), new_list.bytes) << screen;
    const std::optional<Version> on_copy = VersionOf(Copied("lists/FILES.BBS"));
    const bool is_old = on_copy && on_copy->bytes == old_list.bytes && on_copy->time == old_list.time;
    const bool is_new = on_copy && on_copy->bytes == new_list.bytes && on_copy->time == new_list.time;
    if (!is_old && !is_new) {
      ++mixed;
      faults.push_back(std::string(complete ? "complete" : "change") + " diff of day " + std::to_string(day) +
                       ": the list on disk has " + (on_copy ? std::to_string(on_copy->bytes.size()) : "no") +
                       " bytes");
    }
  }
  std::string shown;
  for (const std::string& f : faults) shown += "\n  " + f;
  EXPECT_EQ(mixed, 0) << shown;
}

}  // namespace
}  // namespace kob
