// Runs killed at random moments: a sender's MAKE and a receiver's update, on
// a list of megabytes, are killed over and over while a watcher samples the
// files they replace. The lists, the kept copy and KOB.DAT must never be seen
// missing or damaged, and the rerun must finish what the killed run began.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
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

#include "e2e_util.h"
#include "kob_process.h"
#include "test_util.h"

namespace kob {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds, testing::Config, testing::CrLfLines, testing::Day, testing::HasSubstr,
    testing::KobDat, testing::KobProcess, testing::KobSetup, testing::Launch, testing::LaunchOf,
    testing::ListDirectory, testing::MakeDirectory, testing::ReadFile, testing::Time, testing::Version,
    testing::WriteFile;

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
    testing::UseKobTimeZone();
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
    if (make != 0) {
      ASSERT_EQ(make, 1) << screen;
      ASSERT_THAT(screen, HasSubstr("(13) KOB MAKE wurde am"));
    }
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
      ASSERT_NO_FATAL_FAILURE(Publish(day, {}, &times));
    } else {
      ASSERT_NO_FATAL_FAILURE(Publish(day, times));
    }
  }
  watcher_.CheckNow();
  EXPECT_EQ(watcher_.Faults(), std::vector<std::string>{});
  // About five kills a day when the runs take as long as on day 2; a loaded
  // machine makes them vary, so only a clearly idle fire fails the test.
  EXPECT_GE(kills_, kDays / 2) << "too few runs were hit";
  RecordProperty("kills", kills_);
  RecordProperty("samples", static_cast<int>(watcher_.samples()));
  RecordProperty("make_us", static_cast<int>(times.make.count()));
  RecordProperty("update_us", static_cast<int>(times.update.count()));
}

}  // namespace
}  // namespace kob
