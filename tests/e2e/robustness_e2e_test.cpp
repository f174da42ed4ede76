// The built kob under what real systems meet: runs killed at random moments,
// a full disk, two runs at once on one program directory, and hostile
// entries and names in INPATH. The files a run replaces (the lists, the kept
// copy, KOB.DAT) must never be seen missing or damaged, and nothing outside
// the configured directories may be read, written or erased.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "frame/day_number.h"
#include "frame/text.h"
#include "kob_process.h"
#include "make/diff_file.h"
#include "platform/file.h"
#include "test_util.h"

namespace kob {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using testing::CrLfLines;
using testing::Exists;
using testing::KobProcess;
using testing::KobSetup;
using testing::Launch;
using testing::LaunchOf;
using testing::ListDirectory;
using testing::MakeDirectory;
using testing::MaskTimes;
using testing::ReadFile;
using testing::RunTool;
using testing::ScopedTempDir;
using testing::WaitForFile;
using testing::WriteFile;

const std::string kBanner = "\nKOB - Tamvoro V1.73\n\n";
const std::vector<std::string> kUnpackers = {"OS2UNPACKERARC=true %A", "OS2UNPACKERARJ=true %A",
                                             "OS2UNPACKERLHA=true %A", "OS2UNPACKERZIP=unzip -o -qq %A",
                                             "OS2UNPACKERRAR=true %A"};

std::vector<std::string> Config(std::vector<std::string> lines) {
  lines.insert(lines.end(), kUnpackers.begin(), kUnpackers.end());
  return lines;
}

// Day 1 is 1 March 2025; later days run on into the following months.
platform::DateTime Day(int day) {
  std::tm tm{};
  tm.tm_year = 2025 - 1900;
  tm.tm_mon = 2;
  tm.tm_mday = day;
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  mktime(&tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, 10, 20, 30};
}
platform::PackedTime Time(int day) { return platform::PackDateTime(Day(day)); }

std::string Le32(std::int32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(static_cast<std::uint32_t>(value) >> (8 * i));
  return bytes;
}

std::string KobDat(int day) {
  const platform::DateTime date = Day(day);
  return Le32(frame::DayNumber(date.year, date.month, date.day));
}

// A diff of `list` from the version of day `from` (0: a complete diff) to
// that of day `to`.
std::string Diff(const std::string& list, int from, int to, const std::string& body) {
  make::DiffHeader header = make::NewDiffHeader(list, static_cast<std::int32_t>(body.size()));
  header.OTime = from == 0 ? 0 : Time(from);
  header.NTime = Time(to);
  const make::HeaderBytes bytes = make::EncodeHeader(header);
  return std::string(bytes.begin(), bytes.end()) + body;
}

// A change diff whose new list is `text`, whatever the old one held.
std::string ReplacingDiff(const std::string& list, int from, int to, const std::string& text) {
  const make::BlockBytes tail = make::EncodeBlock(make::kTailRecord);
  const make::BlockBytes end = make::EncodeBlock(make::kEndRecord);
  return Diff(list, from, to,
              std::string(tail.begin(), tail.end()) + text + std::string(end.begin(), end.end()));
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// --- Killed at random moments ----------------------------------------------

// A version a watched file may have: its bytes and, when set, its time.
struct Version {
  std::string bytes;
  std::optional<platform::PackedTime> time;
};
using Versions = std::vector<Version>;

platform::PackedTime PackedOf(const struct stat& st) {
  std::tm tm{};
  localtime_r(&st.st_mtim.tv_sec, &tm);
  return platform::PackDateTime(
      {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec});
}

// Samples files every few milliseconds, from its own thread, while runs are
// killed around them: each must always be there, whole, as one of the
// versions allowed for it at that moment.
class Watcher {
 public:
  Watcher() : thread_([this] { Loop(); }) {}
  ~Watcher() {
    stop_ = true;
    thread_.join();
  }

  void Allow(const std::string& path, Versions versions) {
    const std::lock_guard<std::mutex> guard(mutex_);
    allowed_[path] = std::make_shared<const Versions>(std::move(versions));
  }

  // One sample of every file, now.
  void CheckNow() {
    for (const auto& [path, versions] : Allowed()) Sample(path, *versions);
  }

  std::vector<std::string> Faults() const {
    const std::lock_guard<std::mutex> guard(mutex_);
    return faults_;
  }
  long samples() const { return samples_; }

 private:
  std::map<std::string, std::shared_ptr<const Versions>> Allowed() const {
    const std::lock_guard<std::mutex> guard(mutex_);
    return allowed_;
  }

  void Loop() {
    while (!stop_) {
      CheckNow();
      std::this_thread::sleep_for(milliseconds(2));
    }
  }

  void Sample(const std::string& path, const Versions& versions) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::string fault;
    if (fd < 0) {
      fault = path + " is missing";
    } else {
      struct stat st {};
      fstat(fd, &st);  // the open file: its time and bytes belong together
      std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
      const ssize_t got = pread(fd, bytes.data(), bytes.size(), 0);
      close(fd);
      bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
      bool allowed = false;
      for (const Version& v : versions)
        allowed = allowed || (v.bytes == bytes && (!v.time || *v.time == PackedOf(st)));
      if (!allowed) fault = path + " holds " + std::to_string(bytes.size()) + " bytes of no allowed version";
    }
    ++samples_;
    const std::lock_guard<std::mutex> guard(mutex_);
    if (!fault.empty() && faults_.size() < 20) faults_.push_back(fault);
  }

  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<const Versions>> allowed_;
  std::vector<std::string> faults_;
  std::atomic<bool> stop_{false};
  std::atomic<long> samples_{0};
  std::thread thread_;
};

// A list of about 3 MB, so that a run takes long enough to be hit anywhere.
std::vector<std::string> BigList(std::mt19937* random) {
  std::vector<std::string> lines;
  for (int i = 0; i < 40000; ++i) {
    lines.push_back("FILE" + std::to_string(i) + ".ZIP  " + std::to_string((*random)() % 900000) +
                    "  01-03-25  Beschreibung einer Datei in der Liste, Zeile " + std::to_string(i));
  }
  return lines;
}

std::vector<std::string> Edited(std::vector<std::string> lines, std::mt19937* random) {
  for (int e = 0; e < 30; ++e) {
    const std::size_t at = (*random)() % lines.size();
    switch (e % 3) {
      case 0:
        lines[at] += " (neu)";
        break;
      case 1:
        lines.insert(lines.begin() + static_cast<long>(at), "NEW" + std::to_string(e) + ".ZIP  hochgeladen");
        break;
      default:
        lines.erase(lines.begin() + static_cast<long>(at));
        break;
    }
  }
  return lines;
}

class KillTest : public ::testing::Test {
 protected:
  static constexpr int kMaxKills = 25;  // per run; then it is left to end

  struct RunTimes {
    std::chrono::microseconds make{};
    std::chrono::microseconds update{};
  };

  KillTest() {
    setenv("TZ", "Europe/Berlin", 1);  // the times kob sees
    tzset();
    for (const KobSetup* k : {&sender_, &receiver_}) {
      for (const char* dir : {"in", "lists", "out", "log", "own"}) MakeDirectory(k->Path(dir));
    }
    sender_.WriteConfig(Config({"LOGNAME=log/kob.log", "INPATH=in", "LISTPATH=lists", "MYOWN=own/FILES.BBS",
                                "ADRESSE=123456", "DIFFPATH=out"}));
    receiver_.WriteConfig(Config({"LOGNAME=log/kob.log", "INPATH=in", "LISTPATH=lists"}));
  }

  std::string OwnList() const { return sender_.Path("own/FILES.BBS"); }
  std::string Kept() const { return sender_.ProgramDir() + "/FILES.KOB"; }
  std::string KobDatPath() const { return sender_.ProgramDir() + "/KOB.DAT"; }
  std::string Received() const { return receiver_.Path("lists/FILES.BBS"); }
  Version ListVersion(int day) const { return {versions_.at(day), Time(day)}; }

  // Runs `launch`, killing it after random delays of up to 1.2 times
  // `duration`, until a run ends by itself; returns that run's exit code.
  int RunUnderFire(const Launch& launch, std::chrono::microseconds duration, std::string* screen) {
    std::uniform_int_distribution<long> delay(0, duration.count() * 6 / 5);
    for (int kills = 0;; ++kills) {
      KobProcess run(launch);
      if (kills < kMaxKills) {
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random_)));
        run.Kill();
      }
      const int code = run.Wait();
      if (code != 128 + SIGKILL) {
        *screen = run.Screen();
        return code;
      }
      ++kills_;
      watcher_.CheckNow();
    }
  }

  // Runs `launch` under fire when `duration` is set; otherwise once, and
  // measures how long it takes into *measured.
  int Run(const Launch& launch, std::optional<std::chrono::microseconds> duration,
          std::chrono::microseconds* measured, std::string* screen) {
    if (duration) return RunUnderFire(launch, *duration, screen);
    const auto start = std::chrono::steady_clock::now();
    KobProcess run(launch);
    const int code = run.Wait();
    *measured =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    *screen = run.Screen();
    return code;
  }

  // The sender's list becomes the version of `day`; MAKE runs until one
  // run ends by itself, its diff is carried to the receiver, and the
  // receiver's update runs the same way. `fire` holds the run times to kill
  // within; without it the runs are left alone and timed into *times.
  void Publish(int day, const std::optional<RunTimes>& fire, RunTimes* times = nullptr) {
    versions_.erase(day - 2);
    WriteFile(OwnList(), versions_.at(day));
    testing::SetFileTime(OwnList(), Day(day));
    const bool first = day == 1;  // nothing to watch before it is made
    if (!first) {
      watcher_.Allow(Kept(), {ListVersion(day - 1), ListVersion(day)});
      watcher_.Allow(KobDatPath(), {{kob_dat_, {}}, {KobDat(day), {}}});
      watcher_.Allow(Received(), {ListVersion(day - 1)});
    }
    RunTimes unused;
    if (times == nullptr) times = &unused;
    std::string screen;
    const int make = Run(LaunchOf(sender_, {"MAKE"}), fire ? std::optional(fire->make) : std::nullopt,
                         &times->make, &screen);
    // (13): a killed run had already recorded this day, with its diff done.
    ASSERT_TRUE(make == 0 || (make == 1 && screen.find("(13) KOB MAKE wurde am") != std::string::npos))
        << make << screen;
    for (const std::string& name : ListDirectory(sender_.Path("out"))) {
      fs::rename(sender_.Path("out/" + name), receiver_.Path("in/" + name));
    }
    // A run killed between the backup and KOB.DAT leaves the old day, and
    // its rerun finds the list unchanged and writes nothing.
    const std::string old_kob_dat = std::exchange(kob_dat_, ReadFile(KobDatPath()));
    ASSERT_TRUE(kob_dat_ == KobDat(day) || (!first && kob_dat_ == old_kob_dat)) << "day " << day;
    watcher_.Allow(Kept(), {ListVersion(day)});
    watcher_.Allow(KobDatPath(), {{kob_dat_, {}}});
    if (!first) watcher_.Allow(Received(), {ListVersion(day - 1), ListVersion(day)});
    const int update =
        Run(LaunchOf(receiver_), fire ? std::optional(fire->update) : std::nullopt, &times->update, &screen);
    ASSERT_EQ(update, 0) << screen;
    // Compared without printing: the lists are megabytes.
    const std::string received = ReadFile(Received());
    ASSERT_TRUE(received == versions_.at(day))
        << "day " << day << ": the receiver's list has " << received.size() << " bytes, the sender's "
        << versions_.at(day).size() << "\n"
        << screen;
    ASSERT_EQ(testing::FileTime(Received()), Time(day)) << "day " << day;
    watcher_.Allow(Received(), {ListVersion(day)});
  }

  KobSetup sender_;
  KobSetup receiver_;
  std::mt19937 random_{20250301};
  std::map<int, std::string> versions_;  // the lists of the day before and of the day
  std::string kob_dat_;
  int kills_ = 0;
  Watcher watcher_;  // last: it stops before the directories go
};

TEST_F(KillTest, KilledRunsNeverLeaveADamagedListKeptCopyOrKobDat) {
  constexpr int kDays = 60;
  std::vector<std::string> lines = BigList(&random_);
  RunTimes times;
  for (int day = 1; day <= kDays && !HasFatalFailure(); ++day) {
    versions_[day] = CrLfLines(lines);
    lines = Edited(lines, &random_);
    // Day 1 posts the complete list; day 2's change diff is left alone, to
    // learn how long the runs take here.
    if (day <= 2) {
      Publish(day, {}, &times);
    } else {
      Publish(day, times);
    }
  }
  watcher_.CheckNow();
  EXPECT_EQ(watcher_.Faults(), std::vector<std::string>{});
  EXPECT_GT(kills_, 50) << "too few runs were hit";
  RecordProperty("kills", kills_);
  RecordProperty("samples", static_cast<int>(watcher_.samples()));
  RecordProperty("make_us", static_cast<int>(times.make.count()));
  RecordProperty("update_us", static_cast<int>(times.update.count()));
}

// --- A full disk ------------------------------------------------------------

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
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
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
    EXPECT_NE(run.screen.find("\n" + kWriteErrorScreen), std::string::npos) << run.screen;
    EXPECT_EQ(Count(MaskTimes(ReadFile(root_.Path("log/kob.log"))), "\r\n" + kWriteErrorLog), 1u);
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
  const struct {
    const char* what;
    bool kept_copy;
    std::string new_list;
    std::size_t free_pages;
    std::string failed_after;  // the screen up to the report
  } cases[] = {
      {"change diff, not even its header fits", true, changed, 0, "Erstelle Diff-File QX123456.061 ..."},
      // Twice the old size: a kept copy rewritten in place would not fit either.
      {"change diff fits, the new kept copy does not", true, grown, pages(grown.size() - old_list.size()) + 1,
       "Lege Backup an: " + Prog("FILES.KOB")},
      {"complete diff fits, the kept copy does not", false, changed, pages(changed.size() + 41),
       "Lege Backup an: " + Prog("FILES.KOB")},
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
    FillDisk(c.free_pages);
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
  const std::string old_list = ListText(100, "alt");
  WriteFile(List(), old_list);
  testing::SetFileTime(List(), Day(1));
  WriteFile(root_.Path("in/QX123456.061"), ReplacingDiff("FILES.BBS", 1, 2, ListText(2000, "neu")));
  FillDisk(2);
  const KobProcess::Result run = KobProcess({Prog("kob"), root_.path(), {}}).Finish();
  ExpectWriteErrorAndNothingChanged(run, {{List(), Version{old_list, Time(1)}}});
  EXPECT_EQ(ListDirectory(disk_ + "/lists"), std::vector<std::string>{"FILES.BBS"})
      << "no temporary file left";
  EXPECT_TRUE(Exists(root_.Path("in/QX123456.061")));
}

// --- Two runs at once -------------------------------------------------------

// A system whose archiver calls can be made to wait at a gate, so that the
// run that gets there holds the lock until the test opens the gate.
class TwoRunsTest : public ::testing::Test {
 protected:
  TwoRunsTest() {
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    for (const char* dir : {"in", "lists", "out", "log", "own"}) MakeDirectory(kob_.Path(dir));
  }

  // `command`, after it has told that it started and the gate has opened.
  std::string Gated(const std::string& command) const {
    return "touch " + kob_.Path("started") + "; while [ ! -e " + kob_.Path("gate") +
           " ]; do sleep 0.01; done; " + command;
  }

  void WriteReceiverConfig(const std::string& unzip) const {
    kob_.WriteConfig({"LOGNAME=log/kob.log", "INPATH=in", "LISTPATH=lists", "WRITEMSG",
                      "OS2UNPACKERARC=true %A", "OS2UNPACKERARJ=true %A", "OS2UNPACKERLHA=true %A",
                      "OS2UNPACKERZIP=" + unzip, "OS2UNPACKERRAR=true %A"});
  }
  void WriteSenderConfig(const std::string& zip) const {
    kob_.WriteConfig(
        Config({"LOGNAME=log/kob.log", "INPATH=in", "LISTPATH=lists", "MYOWN=own/FILES.BBS", "ADRESSE=123456",
                "DIFFPATH=out", "PACKER=ZIP", "OS2PACKERZIP=" + zip, "FILESBBS", "WRITEMSG"}));
  }

  // Packs a complete diff of `list` for day `day` into INPATH as `archive`.
  void WriteZippedDiff(const std::string& archive, const std::string& list, int day) const {
    ScopedTempDir scratch;
    const std::string member = archive.substr(0, 9) + "0" + archive.substr(10);
    WriteFile(scratch.Path(member), Diff(list, 0, day, list + "\r\n"));
    ASSERT_EQ(RunTool({"zip", "-j", "-q", kob_.Path("in/" + archive), scratch.Path(member)}), 0);
  }

  std::string LockMessage() const {
    return "Fehler: KOB läuft bereits, Sperrdatei " + kob_.ProgramDir() + "/KOB.LCK ist belegt !";
  }

  // Starts two runs with `args` at once. The one that does not get the lock
  // must stop at once, with the lock message, while the other one waits at
  // the gate; then the gate opens and the other one must end normally.
  void RaceTwoRuns(const std::vector<std::string>& args) const {
    KobProcess a(LaunchOf(kob_, args));
    KobProcess b(LaunchOf(kob_, args));
    const auto deadline = std::chrono::steady_clock::now() + milliseconds(10000);
    while (!a.Ended() && !b.Ended() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(milliseconds(2));
    }
    ASSERT_TRUE(a.Ended() || b.Ended()) << "neither run stopped, both went on:\n" << a.Screen() << b.Screen();
    KobProcess& loser = a.Ended() ? a : b;
    KobProcess& winner = a.Ended() ? b : a;
    const KobProcess::Result lost = loser.Finish();
    EXPECT_EQ(lost.exit_code, 1);
    EXPECT_EQ(lost.screen, kBanner + "\n" + LockMessage() + "\n\n");
    ASSERT_TRUE(WaitForFile(kob_.Path("started")));
    EXPECT_FALSE(winner.Ended());
    WriteFile(kob_.Path("gate"), "");
    const KobProcess::Result won = winner.Finish();
    EXPECT_EQ(won.exit_code, 0) << won.screen;
    EXPECT_EQ(Count(MaskTimes(ReadFile(kob_.Path("log/kob.log"))), "? hh:mm:ss  " + LockMessage() + "\r\n"),
              1u)
        << ReadFile(kob_.Path("log/kob.log"));
    EXPECT_EQ(
        Count(MaskTimes(ReadFile(kob_.ProgramDir() + "/KOB.MSG")), "  hh:mm:ss  " + LockMessage() + "\r\n"),
        1u);
  }

  KobSetup kob_;
};

TEST_F(TwoRunsTest, OfTwoUpdateRunsOneWorksAndTheOtherStops) {
  WriteZippedDiff("QX111111.Z60", "A.LST", 1);
  WriteReceiverConfig(Gated("unzip -o -qq %A"));
  RaceTwoRuns({});
  if (HasFatalFailure()) return;
  EXPECT_EQ(ReadFile(kob_.Path("lists/A.LST")), "A.LST\r\n");
  EXPECT_EQ(testing::FileTime(kob_.Path("lists/A.LST")), Time(1));
  EXPECT_EQ(ListDirectory(kob_.Path("in")), std::vector<std::string>{}) << "applied and cleaned up once";

  WriteZippedDiff("QX222222.Z61", "B.LST", 2);
  WriteReceiverConfig("unzip -o -qq %A");
  const testing::RunResult next = kob_.Run();
  EXPECT_EQ(next.exit_code, 0) << next.out;
  EXPECT_EQ(ReadFile(kob_.Path("lists/B.LST")), "B.LST\r\n");
}

TEST_F(TwoRunsTest, OfTwoMakeRunsOneWorksAndTheOtherStops) {
  const std::string list = CrLfLines({"A", "B", "C"});
  WriteFile(kob_.Path("own/FILES.BBS"), list);
  testing::SetFileTime(kob_.Path("own/FILES.BBS"), Day(1));
  WriteSenderConfig(Gated("zip -j -q %A %F"));
  RaceTwoRuns({"MAKE"});
  if (HasFatalFailure()) return;
  EXPECT_EQ(ListDirectory(kob_.Path("out")), (std::vector<std::string>{"FILES.BBS", "QX123456.Z60"}));
  EXPECT_EQ(Count(ReadFile(kob_.Path("out/FILES.BBS")), "\r\n"), 1u);
  EXPECT_EQ(ReadFile(kob_.ProgramDir() + "/FILES.KOB"), list);
  EXPECT_EQ(testing::FileTime(kob_.ProgramDir() + "/FILES.KOB"), Time(1));
  EXPECT_EQ(ReadFile(kob_.ProgramDir() + "/KOB.DAT"), KobDat(1));

  WriteFile(kob_.Path("own/FILES.BBS"), CrLfLines({"A", "X", "C"}));
  testing::SetFileTime(kob_.Path("own/FILES.BBS"), Day(2));
  WriteSenderConfig("zip -j -q %A %F");
  const testing::RunResult next = kob_.Run({"MAKE"});
  EXPECT_EQ(next.exit_code, 0) << next.out;
  EXPECT_TRUE(Exists(kob_.Path("out/QX123456.Z61")));
  EXPECT_EQ(ReadFile(kob_.ProgramDir() + "/KOB.DAT"), KobDat(2));
}

// The archiver the killed run started is still running, and must not have
// kept the lock.
TEST_F(TwoRunsTest, ARunKilledWhileHoldingTheLockDoesNotBlockTheNext) {
  WriteZippedDiff("QX111111.Z60", "A.LST", 1);
  WriteReceiverConfig(Gated("unzip -o -qq %A"));
  KobProcess killed(LaunchOf(kob_));
  ASSERT_TRUE(WaitForFile(kob_.Path("started")));
  killed.Kill();
  EXPECT_EQ(killed.Wait(), 128 + SIGKILL);

  WriteReceiverConfig("unzip -o -qq %A");
  const testing::RunResult next = kob_.Run();
  EXPECT_EQ(next.exit_code, 0) << next.out;
  EXPECT_EQ(ReadFile(kob_.Path("lists/A.LST")), "A.LST\r\n");
}

// --- Hostile entries and names -----------------------------------------------

// A receiver beside a directory "outside" that no run may touch.
class HostileTest : public ::testing::Test {
 protected:
  HostileTest() {
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    for (const char* dir : {"in", "lists", "log", "outside"}) MakeDirectory(kob_.Path(dir));
  }

  std::string In(const std::string& name) const { return kob_.Path("in/" + name); }
  std::string List(const std::string& name) const { return kob_.Path("lists/" + name); }

  // Every file below root/outside with its bytes.
  std::map<std::string, std::string> Outside() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(kob_.Path("outside"))) {
      if (entry.is_regular_file()) files[entry.path()] = ReadFile(entry.path());
    }
    return files;
  }

  KobProcess::Result Update(const std::vector<std::string>& extra = {}, bool without_override = false) const {
    std::vector<std::string> config = {"LOGNAME=log/kob.log", "INPATH=in", "LISTPATH=lists"};
    config.insert(config.end(), extra.begin(), extra.end());
    kob_.WriteConfig(Config(config));
    Launch launch = LaunchOf(kob_);
    launch.without_permission_override = without_override;
    return KobProcess(launch).Finish(milliseconds(20000));  // a run that hangs at a FIFO is stopped
  }

  KobSetup kob_;
};

// A FIFO would hang a run that opens it; a symlink leads out of INPATH. The
// junk archives beside the unpacked names would make the clean-up erase
// them, were they files.
TEST_F(HostileTest, EntriesThatAreNoRegularFilesAreNeitherReadNorErased) {
  WriteFile(kob_.Path("outside/QX900001.001"), Diff("STOLEN.LST", 0, 1, "stolen\r\n"));
  WriteFile(kob_.Path("outside/keep"), "keep");
  {
    ScopedTempDir scratch;
    WriteFile(scratch.Path("QX900002.001"), Diff("STOLEN2.LST", 0, 1, "stolen\r\n"));
    ASSERT_EQ(RunTool({"zip", "-j", "-q", kob_.Path("outside/stolen.zip"), scratch.Path("QX900002.001")}), 0);
  }
  MakeDirectory(In("QX100001.001"));
  WriteFile(In("QX100001.001/inner"), "inner");
  fs::create_symlink("../outside/QX900001.001", In("QX100002.001"));
  ASSERT_EQ(mkfifo(In("QX100003.001").c_str(), 0600), 0);
  fs::create_symlink("../outside", In("QX100004.001"));
  fs::create_symlink("missing", In("QX100005.001"));
  for (const char* archive :
       {"QX100001.Z01", "QX100002.Z01", "QX100003.Z01", "QX100004.Z01", "QX100005.Z01"}) {
    WriteFile(In(archive), "no zip");
  }
  MakeDirectory(In("QX200001.Z01"));
  fs::create_symlink("../outside/stolen.zip", In("QX200002.Z01"));
  ASSERT_EQ(mkfifo(In("QX200003.Z01").c_str(), 0600), 0);
  WriteFile(In("QX300001.001"), Diff("GOOD.LST", 0, 1, "good\r\n"));
  MakeDirectory(kob_.Path("log/QX100001.$$$"));
  fs::create_symlink("../outside/keep", kob_.Path("log/QX100002.$$$"));
  const std::map<std::string, std::string> outside = Outside();
  const std::vector<std::string> in_before = ListDirectory(kob_.Path("in"));

  for (int run_number = 1; run_number <= 2; ++run_number) {
    SCOPED_TRACE(run_number);
    const KobProcess::Result run = Update();
    ASSERT_EQ(run.exit_code, 0) << run.screen;
    const std::string not_a_diff = " ist kein Diff ! Keine normale Datei: ";
    const std::string not_unpacked = " wird nicht entpackt ! Keine normale Datei: ";
    for (const std::string& line :
         {"QX100001.001" + not_a_diff + "Verzeichnis", "QX100002.001" + not_a_diff + "symbolischer Link",
          "QX100003.001" + not_a_diff + "Gerät, Pipe oder Socket",
          "QX100004.001" + not_a_diff + "symbolischer Link",
          "QX100005.001" + not_a_diff + "symbolischer Link", "QX200001.Z01" + not_unpacked + "Verzeichnis",
          "QX200002.Z01" + not_unpacked + "symbolischer Link",
          "QX200003.Z01" + not_unpacked + "Gerät, Pipe oder Socket"}) {
      EXPECT_EQ(Count(run.screen, "\n" + line + "\n"), 1u) << line << "\n" << run.screen;
    }
    EXPECT_EQ(ListDirectory(kob_.Path("lists")), std::vector<std::string>{"GOOD.LST"});
    std::vector<std::string> in_expected = in_before;
    std::erase(in_expected, "QX300001.001");  // applied, on a system without an own list
    EXPECT_EQ(ListDirectory(kob_.Path("in")), in_expected);
    EXPECT_EQ(ReadFile(In("QX100001.001/inner")), "inner");
    EXPECT_EQ(platform::EntryKindOf(In("QX100003.001")), platform::EntryKind::kOther);
    EXPECT_EQ(fs::read_symlink(In("QX100002.001")), "../outside/QX900001.001");
    EXPECT_TRUE(fs::is_directory(kob_.Path("log/QX100001.$$$")));
    EXPECT_TRUE(fs::is_symlink(kob_.Path("log/QX100002.$$$")));
    EXPECT_EQ(Outside(), outside);
  }
}

// The permission is taken from root as well, where the test runs as root.
TEST_F(HostileTest, ADiffThatCannotBeOpenedStopsTheRun) {
  WriteFile(In("QX123456.001"), Diff("A.LST", 0, 1, "A\r\n"));
  fs::permissions(In("QX123456.001"), fs::perms::none);
  if (testing::ReadableWithoutOverride(In("QX123456.001"))) {
    GTEST_SKIP() << "root cannot give up its permission override here, so every file can be opened";
  }
  const KobProcess::Result run = Update({}, true);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(
      run.screen,
      kBanner + "Aktualisiere Filelisten ...\n\nFehler: (25) Kann Datei in/QX123456.001 nicht öffnen !\n\n");
  EXPECT_FALSE(Exists(List("A.LST")));
}

// Names that IsPlainListName lets through become words of the archiver
// commands with PACKLISTS, where a shell would run what they spell
// unless they are quoted; a name that leaves LISTPATH is refused.
TEST_F(HostileTest, ListNamesReachTheArchiversOnlyAsQuotedWords) {
  WriteFile(kob_.Path("c"), "canary");
  const std::vector<std::string> names = {"a;touch p.L",  "$(touch p).L", "`touch p`.L", "it's;>p.L",
                                          "x;cd ..;rm c", "a&&touch p.L", "a |touch p.L"};
  ScopedTempDir scratch;
  int diff_number = 1;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    ASSERT_LE(name.size(), make::kNameCapacity) << "a longer Name is cut in the header";
    // The old list, packed as PACKLISTS keeps it, and a complete diff to a new one.
    WriteFile(scratch.Path(name), "old " + name + "\r\n");
    testing::SetFileTime(scratch.Path(name), Day(1));
    ASSERT_EQ(RunTool({"zip", "-j", "-q", List(frame::WithExtension(name, "ZIP")), scratch.Path(name)}), 0);
    WriteFile(In("QX50000" + std::to_string(diff_number++) + ".001"),
              Diff(name, 0, 2, "new " + name + "\r\n"));
  }
  WriteFile(In("QX600001.001"), Diff("../c", 0, 2, "overwritten\r\n"));
  const KobProcess::Result run = Update({"PACKLISTS=ZIP", "OS2PACKERZIP=zip -q %A %F"});
  EXPECT_EQ(run.exit_code, 0) << run.screen;
  EXPECT_EQ(Count(run.screen, "QX600001.001 ist kein Diff ! Ungültiger Listenname: ../c\n"), 1u)
      << run.screen;
  EXPECT_EQ(ReadFile(kob_.Path("c")), "canary");
  for (const auto& entry : fs::recursive_directory_iterator(kob_.root().path())) {
    EXPECT_NE(entry.path().filename(), "p") << "a command ran: " << entry.path();
  }
  std::vector<std::string> archives;
  for (const std::string& name : names) archives.push_back(frame::WithExtension(name, "ZIP"));
  std::sort(archives.begin(), archives.end());
  EXPECT_EQ(ListDirectory(kob_.Path("lists")), archives) << run.screen;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    ScopedTempDir unpacked;
    ASSERT_EQ(RunTool({"unzip", "-qq", List(frame::WithExtension(name, "ZIP"))}, unpacked.path()), 0);
    EXPECT_EQ(ReadFile(unpacked.Path(name)), "new " + name + "\r\n");
    EXPECT_EQ(testing::FileTime(unpacked.Path(name)), Time(2));
  }
}

}  // namespace
}  // namespace kob
