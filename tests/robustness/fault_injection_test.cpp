// Fault injection: kob runs with a preloaded shim that fails the Nth call of
// one kind of file operation (write, read, fsync, close, rename, unlink,
// open, futimens) with EIO or ENOSPC. For a MAKE (a first one, a change diff
// unpacked and with ZIP) and an update (a change diff and a complete diff),
// every run must leave each file it replaces as it was or in its new state,
// report the failure (exit code, an error line on the screen), leave no
// temporary file, and a clean rerun must put the receiver in step.
//
// Normal runs try a sample of N; with KOB_FAULT_SWEEP=full every N from 1 to
// the number of calls a clean run makes (tests/check.sh runs that stage).
//
// Safeguards of MAKE this checks: the diff made in a staging directory and
// renamed into DIFFPATH whole; the journal in KOB.JOB and its resume by the
// rerun; a job that was not published undone on the way out; FILES.BBS's
// size in the journal, so its line is added once; only a missing KOB.DAT
// counting as day 0; every failed close where data was written, and the run
// lock's release, reported.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_util.h"
#include "list_reference.h"
#include "robustness_util.h"
#include "test_util.h"

namespace kob {
namespace {

using testing::Count;
using testing::Day;
using testing::KobDat;
using testing::ListDirectory;
using testing::ReadFile;
using testing::RunResult;
using testing::ScopedTempDir;
using testing::SenderAndReceiver;
using testing::Time;
using testing::Version;
using testing::VersionOf;

enum class Scenario { kFirstMake, kMakeUnpacked, kMakeZip, kUpdateChange, kUpdateComplete };

struct FaultCase {
  Scenario scenario;
  const char* kind;
};

std::string ScenarioName(Scenario s) {
  switch (s) {
    case Scenario::kFirstMake:
      return "FirstMake";
    case Scenario::kMakeUnpacked:
      return "MakeUnpacked";
    case Scenario::kMakeZip:
      return "MakeZip";
    case Scenario::kUpdateChange:
      return "UpdateChange";
    case Scenario::kUpdateComplete:
      return "UpdateComplete";
  }
  return "";
}

bool IsMake(Scenario s) {
  return s == Scenario::kFirstMake || s == Scenario::kMakeUnpacked || s == Scenario::kMakeZip;
}

void PrintTo(const FaultCase& c, std::ostream* os) { *os << ScenarioName(c.scenario) << " " << c.kind; }

const char* const kKinds[] = {"write", "read", "fsync", "close", "rename", "unlink", "open", "futimens"};

// The list of day 1 and of day 2: big enough for several blocks of the
// transfer buffer, small enough for thousands of runs.
const std::string kOld = testing::ListText(3000, "alt");
const std::string kNew = testing::EditedList(kOld, 37, "neu", 40);

// A file as a run may leave it: one of the versions in `allowed`, or "".
std::string Unexpected(const std::string& what, const std::optional<Version>& have,
                       const std::vector<std::optional<Version>>& allowed) {
  for (const auto& a : allowed) {
    if (have.has_value() != a.has_value()) continue;
    if (!have || (have->bytes == a->bytes && have->time == a->time)) return "";
  }
  return what + (have ? " holds " + std::to_string(have->bytes.size()) + " bytes of no allowed version"
                      : " is missing");
}

// Everything under a scratch root, to be laid down again before each run.
class SavedTree {
 public:
  explicit SavedTree(const std::string& root) : root_(root) { Save(""); }

  void Restore() const {
    for (const std::string& dir : dirs_) {
      for (const std::string& name : ListDirectory(root_ + "/" + dir)) {
        const std::string path = dir.empty() ? name : dir + "/" + name;
        if (files_.count(path) == 0 && dirs_.count(path) == 0 && path != "prog/kob")
          std::filesystem::remove_all(root_ + "/" + path);
      }
    }
    for (const auto& [path, version] : files_) {
      testing::WriteFile(root_ + "/" + path, version.bytes);
      testing::SetFileTime(root_ + "/" + path, platform::UnpackDateTime(*version.time));
    }
  }

 private:
  void Save(const std::string& dir) {
    dirs_.insert(dir);
    for (const std::string& name : ListDirectory(root_ + "/" + dir)) {
      const std::string path = dir.empty() ? name : dir + "/" + name;
      if (std::filesystem::is_symlink(root_ + "/" + path)) continue;
      if (std::filesystem::is_directory(root_ + "/" + path)) {
        Save(path);
      } else {
        files_[path] = *VersionOf(root_ + "/" + path);
      }
    }
  }

  std::string root_;
  std::set<std::string> dirs_;
  std::map<std::string, Version> files_;
};

struct ShimCount {
  long calls = 0;
  bool injected = false;
};

class FaultInjectionTest : public ::testing::TestWithParam<FaultCase> {
 protected:
  FaultInjectionTest() : kob_(GetParam().scenario == Scenario::kMakeZip ? "ZIP" : "") {
    const Scenario s = GetParam().scenario;
    if (s != Scenario::kFirstMake) {
      const std::string failed = kob_.Publish(1, kOld);
      if (!failed.empty()) ADD_FAILURE() << failed;
    }
    kob_.SetList(2, kNew);
    if (!IsMake(s)) {
      // The receiver's diff, as the sender's MAKE wrote it.
      if (s == Scenario::kUpdateComplete) std::filesystem::remove(kob_.Kept());
      const RunResult make = kob_.Make();
      if (make.exit_code != 0) ADD_FAILURE() << make.out << make.err;
      kob_.Carry();
    }
    old_out_bbs_ = ReadFile(kob_.Out("FILES.BBS"));
    old_aftermake_ = kob_.AfterMakeLog();
    sender_tree_.emplace(kob_.sender().root().path());
    receiver_tree_.emplace(kob_.receiver().root().path());
  }

  // Day 2 is 2 March, the 61st day of the year.
  static std::string DiffName() { return "QX123456.061"; }
  std::string ProducedName() const {
    return GetParam().scenario == Scenario::kMakeZip ? "QX123456.Z61" : "QX123456.061";
  }

  // One run of the scenario's program under the shim; *count gets what the
  // shim saw.
  RunResult RunWithShim(long n, const std::string& error, ShimCount* count) const {
    const std::string count_file = scratch_.Path("count");
    testing::EraseIfExists(count_file);
    const std::map<std::string, std::string> env = {
        {"LD_PRELOAD", KOB_FAULT_SHIM},     {"KOB_FAULT_KIND", GetParam().kind},
        {"KOB_FAULT_N", std::to_string(n)}, {"KOB_FAULT_ERRNO", error},
        {"KOB_FAULT_COUNT", count_file},    {"ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0"}};
    const RunResult run = IsMake(GetParam().scenario) ? kob_.Make(env) : kob_.Update(env);
    std::istringstream in(ReadFile(count_file));
    int injected = 0;
    in >> count->calls >> injected;
    count->injected = injected != 0;
    return run;
  }

  // The N to try: all of 1..calls for the full sweep, else a few.
  static std::vector<long> NsToTry(long calls) {
    const char* sweep = std::getenv("KOB_FAULT_SWEEP");
    std::vector<long> ns;
    if (sweep != nullptr && std::string(sweep) == "full") {
      for (long n = 1; n <= calls; ++n) ns.push_back(n);
      return ns;
    }
    std::set<long> sample;
    for (long n : {1L, (calls + 2) / 3, (2 * calls + 2) / 3, calls}) {
      if (n >= 1) sample.insert(n);
    }
    return {sample.begin(), sample.end()};
  }

  // What is wrong after the faulted run and the clean rerun; "" when all is well.
  std::string CheckMake(const RunResult& run, const ShimCount& count) const;
  std::string CheckUpdate(const RunResult& run, const ShimCount& count) const;

  SenderAndReceiver kob_;
  ScopedTempDir scratch_;
  std::string old_out_bbs_;
  std::string old_aftermake_;
  std::optional<SavedTree> sender_tree_;
  std::optional<SavedTree> receiver_tree_;
};

std::string Lines(const std::vector<std::string>& faults) {
  std::string text;
  for (const std::string& f : faults) text += (text.empty() ? "" : "; ") + f;
  return text;
}

void ReportRun(const std::string& what, const ShimCount& count, const RunResult& run,
               std::vector<std::string>* faults) {
  if (count.injected && run.exit_code == 0) faults->push_back(what + ": exit code 0 after the failed call");
  const std::string screen = run.out + run.err;
  // The program's error lines: fatal errors, the run-time error report,
  // the lines that reject a diff or name a file that cannot be opened.
  if (count.injected && screen.find("Fehler") == std::string::npos &&
      screen.find("error") == std::string::npos && screen.find('!') == std::string::npos)
    faults->push_back(what + ": no error line on the screen, only " + std::to_string(screen.size()) +
                      " bytes: " + screen.substr(0, 300));
  if (!count.injected && run.exit_code != 0)
    faults->push_back(what + ": exit code " + std::to_string(run.exit_code) + " without a fault");
}

// The diff or archive at `path`, unpacked when it is an archive.
std::optional<std::string> DiffAt(const std::string& path) {
  if (path.size() >= 3 && path[path.size() - 3] == 'Z') return testing::UnzippedDiff(path);
  return ReadFile(path);
}

std::string FaultInjectionTest::CheckMake(const RunResult& run, const ShimCount& count) const {
  std::vector<std::string> faults;
  ReportRun("MAKE", count, run, &faults);
  const Scenario s = GetParam().scenario;
  const std::optional<Version> old_kept =
      s == Scenario::kFirstMake ? std::nullopt : std::optional(Version{kOld, Time(1)});
  const std::optional<Version> old_dat =
      s == Scenario::kFirstMake ? std::nullopt : std::optional(Version{KobDat(1), std::nullopt});
  const Version new_kept{kNew, Time(2)};
  const auto dat = [&]() -> std::optional<Version> {
    auto v = VersionOf(kob_.KobDatPath());
    if (v) v->time.reset();
    return v;
  };
  const std::string base = s == Scenario::kFirstMake ? "" : kOld;
  // Every diff in out/ must be whole: it rebuilds the new list.
  const auto check_out = [&](const std::string& when) {
    std::set<std::string> allowed = {"FILES.BBS", ProducedName()};
    for (const std::string& name : ListDirectory(kob_.sender().Path("out"))) {
      if (allowed.count(name) == 0) {
        faults.push_back(when + ": out/" + name + " left behind");
        continue;
      }
      if (name == "FILES.BBS") continue;
      const std::optional<std::string> diff = DiffAt(kob_.Out(name));
      const std::optional<std::string> rebuilt = diff ? reference::ApplyModelDiff(base, *diff) : std::nullopt;
      if (!rebuilt || *rebuilt != kNew)
        faults.push_back(when + ": out/" + name + " is not a whole diff (" +
                         std::to_string(diff ? diff->size() : 0) + " bytes)");
    }
    for (const std::string& name : ListDirectory(kob_.sender().ProgramDir())) {
      static const std::set<std::string> own = {"kob",       "KOB.CFG", "KOB.DAT",
                                                "FILES.KOB", "KOB.MSG", "KOB.LCK"};
      // A run that failed after its diff was published leaves its job for
      // the rerun: KOB.JOB with the journal that says what is still to do.
      const bool job_left = name == "KOB.JOB" && when == "after the fault" &&
                            testing::Exists(kob_.sender().ProgramDir() + "/KOB.JOB/JOURNAL");
      if (own.count(name) == 0 && !job_left) faults.push_back(when + ": prog/" + name + " left behind");
    }
    for (const std::string dir : {"own", "lists", "in"}) {
      for (const std::string& name : ListDirectory(kob_.sender().Path(dir))) {
        if (std::string(dir) != "own" || name != "FILES.BBS")
          faults.push_back(when + ": " + dir + "/" + name + " left behind");
      }
    }
  };
  const std::string line = ProducedName() + " Pendrak f\x81r    FILES.BBS   Tag: 061 (" +
                           (s == Scenario::kMakeZip ? "ZIP" : "ungepackt") + ")\r\n";
  // Straight after the faulted run.
  check_out("after the fault");
  for (const std::string& f :
       {Unexpected("the own list", VersionOf(kob_.OwnList()), {Version{kNew, Time(2)}}),
        Unexpected("the kept copy", VersionOf(kob_.Kept()), {old_kept, new_kept}),
        Unexpected("KOB.DAT", dat(), {old_dat, Version{KobDat(2), std::nullopt}})}) {
    if (!f.empty()) faults.push_back("after the fault: " + f);
  }
  const bool committed = ReadFile(kob_.Kept()) == kNew || ReadFile(kob_.KobDatPath()) == KobDat(2);
  if (committed && !testing::Exists(kob_.Out(ProducedName())))
    faults.push_back("after the fault: the kept copy or KOB.DAT is new, but out/ has no " + ProducedName());
  const std::string bbs = ReadFile(kob_.Out("FILES.BBS"));
  if (bbs != old_out_bbs_ && bbs != old_out_bbs_ + line)
    faults.push_back("after the fault: out/FILES.BBS is neither the old one nor the old one and the line");

  // The clean rerun finishes the job, once.
  const RunResult rerun = kob_.Make();
  const bool done_before =
      rerun.exit_code == 1 && rerun.out.find("(13) KOB MAKE wurde am") != std::string::npos;
  if (rerun.exit_code != 0 && !done_before)
    faults.push_back("the rerun ended with " + std::to_string(rerun.exit_code) + ": " + rerun.out +
                     rerun.err);
  check_out("after the rerun");
  if (!testing::Exists(kob_.Out(ProducedName())))
    faults.push_back("after the rerun: out/" + ProducedName() + " is missing");
  if (!Unexpected("", VersionOf(kob_.Kept()), {new_kept}).empty())
    faults.push_back("after the rerun: the kept copy is not the new list");
  if (ReadFile(kob_.KobDatPath()) != KobDat(2)) faults.push_back("after the rerun: KOB.DAT is not day 2");
  if (ReadFile(kob_.Out("FILES.BBS")) != old_out_bbs_ + line)
    faults.push_back("after the rerun: out/FILES.BBS does not end with the one new line");
  const std::size_t after_make = Count(kob_.AfterMakeLog().substr(old_aftermake_.size()), ProducedName());
  if (after_make != 1)
    faults.push_back("AFTERMAKE ran " + std::to_string(after_make) + " times for " + ProducedName());
  // The receiver takes it and is in step.
  kob_.Carry();
  const RunResult update = kob_.Update();
  if (update.exit_code != 0)
    faults.push_back("the receiver's update ended with " + std::to_string(update.exit_code));
  if (!Unexpected("", VersionOf(kob_.Received()), {Version{kNew, Time(2)}}).empty())
    faults.push_back("the receiver is not in step: its list has " +
                     std::to_string(ReadFile(kob_.Received()).size()) + " bytes, time " +
                     std::to_string(testing::FileTime(kob_.Received())));
  return Lines(faults);
}

std::string FaultInjectionTest::CheckUpdate(const RunResult& run, const ShimCount& count) const {
  std::vector<std::string> faults;
  ReportRun("update", count, run, &faults);
  const Version old_list{kOld, Time(1)};
  const Version new_list{kNew, Time(2)};
  const auto check_dirs = [&](const std::string& when) {
    for (const std::string& name : ListDirectory(kob_.receiver().Path("lists"))) {
      if (name != "FILES.BBS") faults.push_back(when + ": lists/" + name + " left behind");
    }
    for (const std::string& name : ListDirectory(kob_.receiver().Path("in"))) {
      if (name != DiffName()) faults.push_back(when + ": in/" + name + " left behind");
    }
    for (const std::string& name : ListDirectory(kob_.receiver().ProgramDir())) {
      // KOB.SER: the series the list is bound to.
      static const std::set<std::string> own = {"kob", "KOB.CFG", "KOB.MSG", "KOB.LCK", "KOB.SER"};
      if (own.count(name) == 0) faults.push_back(when + ": prog/" + name + " left behind");
    }
  };
  check_dirs("after the fault");
  if (const std::string f = Unexpected("the list", VersionOf(kob_.Received()), {old_list, new_list});
      !f.empty())
    faults.push_back("after the fault: " + f);
  const RunResult rerun = kob_.Update();
  if (rerun.exit_code != 0)
    faults.push_back("the rerun ended with " + std::to_string(rerun.exit_code) + ": " + rerun.out +
                     rerun.err);
  check_dirs("after the rerun");
  if (const std::string f = Unexpected("the list", VersionOf(kob_.Received()), {new_list}); !f.empty())
    faults.push_back("after the rerun: " + f);
  return Lines(faults);
}

TEST_P(FaultInjectionTest, EveryFailedCallLeavesOldOrNewStateAndARerunCatchesUp) {
  ASSERT_FALSE(HasFailure());
  ShimCount clean;
  const RunResult counted = RunWithShim(0, "EIO", &clean);
  ASSERT_EQ(counted.exit_code, 0) << counted.out << counted.err;
  ASSERT_FALSE(clean.injected);
  RecordProperty("calls", static_cast<int>(clean.calls));
  if (clean.calls == 0) GTEST_SKIP() << "the run makes no call of this kind";
  int runs = 0;
  std::vector<std::string> failed;
  for (const long n : NsToTry(clean.calls)) {
    for (const char* error : {"EIO", "ENOSPC"}) {
      sender_tree_->Restore();
      receiver_tree_->Restore();
      ShimCount count;
      const RunResult run = RunWithShim(n, error, &count);
      const std::string faults =
          IsMake(GetParam().scenario) ? CheckMake(run, count) : CheckUpdate(run, count);
      ++runs;
      if (!faults.empty()) failed.push_back("N=" + std::to_string(n) + " " + error + ": " + faults);
    }
  }
  RecordProperty("runs", runs);
  std::string shown;
  for (std::size_t i = 0; i < failed.size() && i < 12; ++i) shown += "\n  " + failed[i];
  EXPECT_TRUE(failed.empty()) << failed.size() << " of " << runs << " faulted runs went wrong ("
                              << clean.calls << " calls of " << GetParam().kind << "):" << shown;
}

std::vector<FaultCase> AllCases() {
  std::vector<FaultCase> cases;
  for (Scenario s : {Scenario::kFirstMake, Scenario::kMakeUnpacked, Scenario::kMakeZip,
                     Scenario::kUpdateChange, Scenario::kUpdateComplete}) {
    for (const char* kind : kKinds) cases.push_back({s, kind});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Calls, FaultInjectionTest, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<FaultCase>& param) {
                           return ScenarioName(param.param.scenario) + "_" + param.param.kind;
                         });

}  // namespace
}  // namespace kob
