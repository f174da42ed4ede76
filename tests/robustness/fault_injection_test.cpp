// Fault injection: kob runs with a preloaded shim that fails the Nth call of
// one kind of file operation (write, read, fsync, close, rename, unlink,
// open, futimens) with EIO or ENOSPC. For a MAKE (a first one, a change diff
// unpacked and with ZIP, each also signed with SIGNKEY) and an update (a
// change diff and a complete diff, and a signed change diff that a receiver
// with TRUST checks), every run must leave each file it
// replaces as it was or in its new state, report the failure (exit code, an
// error line on the screen), leave no temporary file, never leave a
// published diff without its good signature, and a clean rerun must put the
// receiver in step. A signed MAKE is also killed (kill -9) right before
// each call: what it leaves must be as safe, and the rerun must finish it.
//
// Normal runs try a sample of N; with KOB_FAULT_SWEEP=full every N from 1 to
// the number of calls a clean run makes (tests/check.sh runs that stage).
//
// Safeguards of MAKE this checks: the diff made in a staging directory and
// renamed into DIFFPATH whole; the journal in KOB.JOB and its resume by the
// rerun; a job that was not published undone on the way out; FILES.BBS's
// size in the journal, so its line is added once; only a missing KOB.DAT
// counting as day 0; every failed close where data was written, and the run
// lock's release, reported; the signature staged with the diff, named in
// the journal, published before it and taken back when the diff's rename
// fails, and made again by the rerun where it is missing.
#include <gtest/gtest.h>
#include <signal.h>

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

using testing::Count, testing::Day, testing::KobDat, testing::ListDirectory, testing::ReadFile,
    testing::RunResult, testing::SavedTree, testing::ScopedTempDir, testing::SenderAndReceiver, testing::Time,
    testing::Unexpected, testing::Version, testing::VersionOf;

enum class Scenario {
  kFirstMake,
  kMakeUnpacked,
  kMakeZip,
  kMakeUnpackedSigned,
  kMakeZipSigned,
  kUpdateChange,
  kUpdateComplete,
  kUpdateSigned
};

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
    case Scenario::kMakeUnpackedSigned:
      return "MakeUnpackedSigned";
    case Scenario::kMakeZipSigned:
      return "MakeZipSigned";
    case Scenario::kUpdateChange:
      return "UpdateChange";
    case Scenario::kUpdateComplete:
      return "UpdateComplete";
    case Scenario::kUpdateSigned:
      return "UpdateSigned";
  }
  return "";
}

bool IsMake(Scenario s) {
  return s != Scenario::kUpdateChange && s != Scenario::kUpdateComplete && s != Scenario::kUpdateSigned;
}
bool IsZip(Scenario s) { return s == Scenario::kMakeZip || s == Scenario::kMakeZipSigned; }
bool IsSigned(Scenario s) {
  return s == Scenario::kMakeUnpackedSigned || s == Scenario::kMakeZipSigned || s == Scenario::kUpdateSigned;
}

void PrintTo(const FaultCase& c, std::ostream* os) { *os << ScenarioName(c.scenario) << " " << c.kind; }

const char* const kKinds[] = {"write", "read", "fsync", "close", "rename", "unlink", "open", "futimens"};

// The list of day 1 and of day 2: big enough for several blocks of the
// transfer buffer, small enough for thousands of runs.
const std::string kOld = testing::ListText(3000, "alt");
const std::string kNew = testing::EditedList(kOld, 37, "neu", 40);

struct ShimCount {
  long calls = 0;
  bool injected = false;
};

class FaultInjectionTest : public ::testing::TestWithParam<FaultCase> {
 protected:
  FaultInjectionTest()
      : kob_(IsZip(GetParam().scenario) ? "ZIP" : "", IsSigned(GetParam().scenario)
                                                          ? std::vector<std::string>{testing::kSignKeyLine}
                                                          : std::vector<std::string>{}) {
    const Scenario s = GetParam().scenario;
    if (IsSigned(s)) testing::WriteSenderKeys(kob_.sender());
    if (s == Scenario::kUpdateSigned) {
      kob_.receiver().WriteConfig(testing::WithoutKeys(
          testing::ReceiverConfigLines(), {}, {"TRUST=123456 " + kob_.sender().Path("keys/kob.pub")}));
    }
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
  std::string ProducedName() const { return IsZip(GetParam().scenario) ? "QX123456.Z61" : "QX123456.061"; }
  std::string SignatureName() const { return IsZip(GetParam().scenario) ? "QS123456.Z61" : "QS123456.061"; }

  // One run of the scenario's program under the shim; *count gets what the
  // shim saw. `error` "KILL": the run is killed right before the call.
  RunResult RunWithShim(long n, const std::string& error, ShimCount* count) const {
    const std::string count_file = scratch_.Path("count");
    testing::EraseIfExists(count_file);
    const std::map<std::string, std::string> env = testing::FaultShimEnv(
        {.kind = GetParam().kind, .n = n, .error = error, .count_file = count_file, .kill = error == "KILL"});
    const RunResult run = IsMake(GetParam().scenario) ? kob_.Make(env) : kob_.Update(env);
    std::istringstream in(ReadFile(count_file));
    int injected = 0;
    in >> count->calls >> injected;
    count->injected = injected != 0;
    return run;
  }

  // What is wrong after the faulted (or killed) run and the clean rerun; ""
  // when all is well.
  std::string CheckMake(const RunResult& run, const ShimCount& count, bool killed = false) const;
  std::string CheckUpdate(const RunResult& run, const ShimCount& count) const;

  // Runs the scenario once under the shim for each N to try and each of
  // `errors` (EIO, ENOSPC, or KILL), and checks what each run left.
  void Sweep(const std::vector<std::string>& errors);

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

std::string FaultInjectionTest::CheckMake(const RunResult& run, const ShimCount& count, bool killed) const {
  std::vector<std::string> faults;
  // The chosen call may not come at all: while an archiver runs, the run
  // looks at its directory every few milliseconds, so the number of calls
  // depends on how long the archiver takes. Such a run was not killed, and it
  // must have ended as an unfaulted run does.
  if (killed && run.exit_code == 0 && !count.injected && count.calls > 0) killed = false;
  if (!killed) {
    ReportRun("MAKE", count, run, &faults);
  } else if (run.exit_code != 128 + SIGKILL) {
    faults.push_back("MAKE was not killed: exit code " + std::to_string(run.exit_code));
  }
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
  // Every diff in out/ must be whole: it rebuilds the new list; signed, it
  // has its good signature beside it. A killed run leaves its staging
  // directory and its job directory for the rerun to finish or remove.
  const auto check_out = [&](const std::string& when) {
    const bool leftovers_allowed = killed && when == "after the fault";
    std::set<std::string> allowed = {"FILES.BBS", ProducedName()};
    if (IsSigned(s)) allowed.insert(SignatureName());
    for (const std::string& name : ListDirectory(kob_.sender().Path("out"))) {
      if (allowed.count(name) == 0) {
        if (!leftovers_allowed || name.rfind("~KOB-", 0) != 0)
          faults.push_back(when + ": out/" + name + " left behind");
        continue;
      }
      if (name == "FILES.BBS" || name == SignatureName()) continue;
      const std::optional<std::string> diff = DiffAt(kob_.Out(name));
      const std::optional<std::string> rebuilt = diff ? reference::ApplyModelDiff(base, *diff) : std::nullopt;
      if (!rebuilt || *rebuilt != kNew)
        faults.push_back(when + ": out/" + name + " is not a whole diff (" +
                         std::to_string(diff ? diff->size() : 0) + " bytes)");
      const std::string unsigned_fault =
          IsSigned(s) ? testing::SignatureFault(kob_.sender().Path("out"), kob_.sender().Path("keys/kob.pub"),
                                                name, static_cast<std::int32_t>(kNew.size()), Time(2))
                      : "";
      if (!unsigned_fault.empty()) faults.push_back(when + ": out/" + unsigned_fault);
    }
    for (const std::string& name : ListDirectory(kob_.sender().ProgramDir())) {
      static const std::set<std::string> own = {"kob",       "KOB.CFG", "KOB.DAT",
                                                "FILES.KOB", "KOB.MSG", "KOB.LCK"};
      // A run that failed after its diff was published leaves its job for
      // the rerun: KOB.JOB with the journal that says what is still to do.
      const bool job_left = name == "KOB.JOB" && when == "after the fault" &&
                            (killed || testing::Exists(kob_.sender().ProgramDir() + "/KOB.JOB/JOURNAL"));
      // A killed run's test of its archive leaves its private directory,
      // which the next run removes.
      const bool test_left = leftovers_allowed && name.rfind("~KOB-UNPACK-", 0) == 0;
      if (own.count(name) == 0 && !job_left && !test_left)
        faults.push_back(when + ": prog/" + name + " left behind");
    }
    for (const std::string dir : {"own", "lists", "in"}) {
      for (const std::string& name : ListDirectory(kob_.sender().Path(dir))) {
        if (std::string(dir) != "own" || name != "FILES.BBS")
          faults.push_back(when + ": " + dir + "/" + name + " left behind");
      }
    }
  };
  std::string line = ProducedName() + " Pendrak f\x81r    FILES.BBS   Tag: 061 (" +
                     (IsZip(s) ? "ZIP" : "ungepackt") + ")\r\n";
  if (IsSigned(s)) line += SignatureName() + " Pendrak f\x81r    FILES.BBS   Tag: 061 (Signatur)\r\n";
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
    faults.push_back("after the fault: out/FILES.BBS is neither the old one nor the old one and the lines");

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
    faults.push_back("after the rerun: out/FILES.BBS does not end with the new lines");
  // A run killed after AFTERMAKE, before its job was gone, runs it again.
  const std::size_t after_make = Count(kob_.AfterMakeLog().substr(old_aftermake_.size()), ProducedName());
  if (after_make != 1 && !(killed && after_make == 2))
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
      const bool signature = IsSigned(GetParam().scenario) && name == SignatureName();
      if (name != DiffName() && !signature) faults.push_back(when + ": in/" + name + " left behind");
    }
    for (const std::string& name : ListDirectory(kob_.receiver().ProgramDir())) {
      // KOB.SER: the series the list is bound to; KOB.ATT: the problems a
      // run found (a signature that could not be read).
      static const std::set<std::string> own = {"kob", "KOB.CFG", "KOB.MSG", "KOB.LCK", "KOB.SER", "KOB.ATT"};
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

void FaultInjectionTest::Sweep(const std::vector<std::string>& errors) {
  ASSERT_FALSE(HasFailure());
  ShimCount clean;
  const RunResult counted = RunWithShim(0, "EIO", &clean);
  ASSERT_EQ(counted.exit_code, 0) << counted.out << counted.err;
  ASSERT_FALSE(clean.injected);
  RecordProperty("calls", static_cast<int>(clean.calls));
  if (clean.calls == 0) GTEST_SKIP() << "the run makes no call of this kind";
  int runs = 0;
  std::vector<std::string> failed;
  for (const long n : testing::FaultNsToTry(clean.calls)) {
    for (const std::string& error : errors) {
      sender_tree_->Restore();
      receiver_tree_->Restore();
      ShimCount count;
      const RunResult run = RunWithShim(n, error, &count);
      const std::string faults =
          IsMake(GetParam().scenario) ? CheckMake(run, count, error == "KILL") : CheckUpdate(run, count);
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

TEST_P(FaultInjectionTest, EveryFailedCallLeavesOldOrNewStateAndARerunCatchesUp) { Sweep({"EIO", "ENOSPC"}); }

// A signed MAKE killed right before each call: between the signature and
// the diff above all, where DIFFPATH may hold the signature alone, never
// the diff alone.
class KilledMakeTest : public FaultInjectionTest {};
TEST_P(KilledMakeTest, NoKillLeavesADiffWithoutItsSignatureAndTheRerunFinishes) { Sweep({"KILL"}); }

std::vector<FaultCase> AllCases() {
  std::vector<FaultCase> cases;
  for (Scenario s : {Scenario::kFirstMake, Scenario::kMakeUnpacked, Scenario::kMakeZip,
                     Scenario::kMakeUnpackedSigned, Scenario::kMakeZipSigned, Scenario::kUpdateChange,
                     Scenario::kUpdateComplete, Scenario::kUpdateSigned}) {
    for (const char* kind : kKinds) cases.push_back({s, kind});
  }
  return cases;
}

std::vector<FaultCase> SignedMakeCases() {
  std::vector<FaultCase> cases;
  for (Scenario s : {Scenario::kMakeUnpackedSigned, Scenario::kMakeZipSigned}) {
    for (const char* kind : kKinds) cases.push_back({s, kind});
  }
  return cases;
}

std::string CaseName(const ::testing::TestParamInfo<FaultCase>& param) {
  return ScenarioName(param.param.scenario) + "_" + param.param.kind;
}

INSTANTIATE_TEST_SUITE_P(Calls, FaultInjectionTest, ::testing::ValuesIn(AllCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(Kills, KilledMakeTest, ::testing::ValuesIn(SignedMakeCases()), CaseName);

}  // namespace
}  // namespace kob
