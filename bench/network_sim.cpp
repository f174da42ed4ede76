/*
 * Plays the same days of list distribution twice, without and with the healing key in the sender's
 * configuration, and prints both side by side. Each day the list is edited, kob MAKE turns it into
 * files, and Schedule decides when each receiver gets them, if at all. Deliver hands over what is
 * due, the receivers run, and their lists are compared with the sender's recent versions. A
 * version is known by its file time, so the times set here matter as much as the bytes. Delivery
 * draws depend on day, receiver and file number, not on earlier draws.
 */
#include "network_sim.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>

#include "kob_site.h"
#include "list_history.h"

namespace kob::bench {
namespace {

const char* const kHealing = "COMPLETEEVERY=7";

// Each simulated day has a time of its own, 86400 seconds after the one before, which later tells
// what version a receiver holds. Day 31 becomes "02-01-25" in DateText.
std::time_t DayTime(int day) { return UtcSeconds(2025, 1, 1, 12, 0, 0) + day * 86400; }

std::string DateText(int day) {
  const std::time_t t = DayTime(day);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::snprintf(text, sizeof text, "%02d-%02d-%02d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year % 100);
  return text;
}

// A sequence of its own for each delivery decision, so that both runs lose,
// duplicate, delay and order the same files for the same receivers.
std::mt19937_64 Random(std::uint64_t seed, int day, int receiver, int item) {
  // seed_seq uses 32 bits of each value, so the seed goes in as two halves.
  std::seed_seq seq{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32),
                    static_cast<std::uint32_t>(day), static_cast<std::uint32_t>(receiver),
                    static_cast<std::uint32_t>(item)};
  return std::mt19937_64(seq);
}

bool Chance(std::mt19937_64* random, double probability) {
  // The draw lies in [0, 1), so a probability of 0 never holds and 1 always does.
  return std::uniform_real_distribution<double>(0, 1)(*random) < probability;
}

struct Day {
  std::int64_t posted = 0;  // bytes the sender produced
  bool complete = false;    // the sender posted the complete list
  int in_step = 0;
  int near = 0;               // receivers with one of the sender's versions of the last max_delay_days days
  std::int64_t received = 0;  // bytes delivered to all receivers together
  int failed_runs = 0;        // receiver runs that did not end with 0
};

// What one run leaves for the tables. Day 0 has no entry, so days[0] is day 1.
struct RunResult {
  std::vector<Day> days{};
  std::vector<std::int64_t> received{};  // per receiver, all days
  std::vector<bool> lost_one{};          // per receiver: at least one file never reached it
};

// One run of the simulation. Start() comes first, then RunDay() for day 1, 2 and so on without
// gaps, since files wait in `due_` under the day they are due and are taken only on that day. The
// SimBench is held by reference and has to outlive the object.
class Simulation {
 public:
  Simulation(const SimBench& b, const std::string& root, const std::vector<std::string>& extra)
      : b_(b),
        root_(root),
        sender_(MakeSender(root + "/sender", b.kob, WithPacker(extra))),
        history_(ReadText(b.real_list), b.seed) {
    MakeDirectory(root + "/store");
    // Receivers do not get `extra`; only the sender's configuration differs between the two runs.
    for (int r = 0; r < b.receivers; ++r) {
      receivers_.push_back(MakeReceiver(root + "/r" + std::to_string(r), b.kob, "in", Unpackers::kZip));
    }
    result_.received.assign(static_cast<std::size_t>(b.receivers), 0);
    result_.lost_one.assign(static_cast<std::size_t>(b.receivers), false);
  }

  // Day 0: the sender posts the complete list, and every receiver starts
  // with it, in step.
  void Start() {
    // The files made on day 0 are not delivered. The list itself is copied instead and given the
    // day's time, because versions are matched by time.
    SendList(0);
    for (const KobSite& r : receivers_) {
      CopyFile(sender_.List(), r.List());
      SetMTime(r.List(), DayTime(0));
    }
  }

  void RunDay(int day) {
    history_.NextDay(DateText(day));
    Day stats;
    const std::vector<std::string> produced = SendList(day);
    for (const std::string& path : produced) stats.posted += FileSize(path);
    // Recognised by kob's own screen message; with another wording the flag would stay false.
    stats.complete = ReadText(sender_.Screen()).find("Poste komplette Liste") != std::string::npos;
    // Has to come before Deliver, because a delay of 0 makes a file due today.
    Schedule(day, produced);
    std::vector<Command> runs;
    for (int r = 0; r < b_.receivers; ++r) {
      stats.received += Deliver(day, r);
      runs.push_back(receivers_[static_cast<std::size_t>(r)].Kob());
    }
    for (const Sample& s : RunParallel(runs, b_.jobs)) stats.failed_runs += s.exit_code != 0 ? 1 : 0;
    recent_[DayTime(day)] = history_.Text();
    // Keeps today's version and those of max_delay_days days before it: with 3, day 7 leaves days
    // 4 to 7. The map is ordered by time, so begin() is the oldest.
    if (recent_.size() > static_cast<std::size_t>(b_.max_delay_days) + 1) recent_.erase(recent_.begin());
    for (const KobSite& r : receivers_) {
      const std::time_t time = MTime(r.List());
      const auto version = recent_.find(time);
      // Time and bytes must both match; a list with a known time but other content counts as
      // neither near nor in step.
      if (version == recent_.end() || ReadText(r.List()) != version->second) continue;
      ++stats.near;
      if (time == DayTime(day)) ++stats.in_step;
    }
    result_.days.push_back(stats);
  }

  const RunResult& result() const { return result_; }

 private:
  // Static because the constructor calls it while the members are still being initialised.
  static std::vector<std::string> WithPacker(const std::vector<std::string>& extra) {
    std::vector<std::string> config = ZipPacker();
    config.insert(config.end(), extra.begin(), extra.end());
    return config;
  }

  // Writes the day's version, runs MAKE and moves what it produced into the
  // store; returns those files.
  std::vector<std::string> SendList(int day) {
    WriteText(sender_.List(), history_.Text());
    // Writing the list stamps it with the current time, so the day's time is set afterwards, and
    // before MAKE runs.
    SetMTime(sender_.List(), DayTime(day));
    RunOk(sender_.Kob({"MAKE"}), "kob MAKE of day " + std::to_string(day));
    const std::string store = root_ + "/store/" + std::to_string(day);
    MakeDirectory(store);
    std::vector<std::string> produced;
    for (const std::string& name : ReaddirOrder(sender_.Path("out"))) {
      if (name == "FILES.BBS") continue;
      CopyFile(sender_.Path("out/" + name), store + "/" + name);
      // Taken out of the directory so that the next day finds only its own files there.
      RemoveFile(sender_.Path("out/" + name));
      produced.push_back(store + "/" + name);
    }
    // Directory order is arbitrary, while Schedule seeds its draws by position in this list.
    std::sort(produced.begin(), produced.end());
    Expect(!produced.empty(), "kob MAKE of day " + std::to_string(day) + " produced no file");
    return produced;
  }

  void Schedule(int day, const std::vector<std::string>& produced) {
    for (int r = 0; r < b_.receivers; ++r) {
      for (std::size_t i = 0; i < produced.size(); ++i) {
        std::mt19937_64 random = Random(b_.seed, day, r, static_cast<int>(i));
        std::uniform_int_distribution<int> delay(0, b_.max_delay_days);
        const bool lost = Chance(&random, b_.loss);
        const int first = delay(random);
        const bool twice = Chance(&random, b_.duplication);
        const int second = delay(random);
        // All four values are drawn before the loss is looked at, so another loss or duplication
        // rate leaves a file's delays as they are. A lost file loses its duplicate too.
        if (lost) {
          result_.lost_one[static_cast<std::size_t>(r)] = true;
          continue;
        }
        // A file of day 5 with delays 2 and 0 arrives on day 7 and, if duplicated, on day 5 as
        // well. What falls due after the last day stays in `due_` and is not counted as lost.
        due_[{day + first, r}].push_back(produced[i]);
        if (twice) due_[{day + second, r}].push_back(produced[i]);
      }
    }
  }

  // Copies the files due today into the receiver's INPATH in random order;
  // returns their bytes.
  std::int64_t Deliver(int day, int r) {
    std::vector<std::string>& files = due_[{day, r}];
    // -1 is no file number, so the order comes from a sequence apart from those in Schedule.
    std::mt19937_64 random = Random(b_.seed, day, r, -1);
    std::shuffle(files.begin(), files.end(), random);
    std::int64_t bytes = 0;
    const KobSite& site = receivers_[static_cast<std::size_t>(r)];
    for (const std::string& path : files) {
      CopyFile(path, site.Path("in/" + path.substr(path.rfind('/') + 1)));
      bytes += FileSize(path);
    }
    result_.received[static_cast<std::size_t>(r)] += bytes;
    // `files` refers into the map, so the entry may go only after its last use.
    due_.erase({day, r});
    return bytes;
  }

  const SimBench& b_;
  std::string root_;
  KobSite sender_;
  std::vector<KobSite> receivers_{};
  ListHistory history_;
  std::map<std::pair<int, int>, std::vector<std::string>> due_{};  // (day, receiver) -> files
  std::map<std::time_t, std::string> recent_{};  // the sender's versions of the last days, by time
  RunResult result_{};
};

RunResult Simulate(const SimBench& b, const std::string& root, const std::vector<std::string>& extra) {
  Simulation sim(b, root, extra);
  sim.Start();
  for (int day = 1; day <= b.days; ++day) sim.RunDay(day);
  return sim.result();
}

std::string Posted(const Day& d) { return std::to_string(d.posted) + (d.complete ? " C" : "  "); }

void PrintDays(const SimBench& b, const RunResult& plain, const RunResult& healing) {
  const std::string behind = "<=" + std::to_string(b.max_delay_days) + "d";
  std::printf("\n  %4s | %-41s | %-41s\n", "", "without a healing key", kHealing);
  std::printf("  %4s | %10s %7s %6s %10s %4s | %10s %7s %6s %10s %4s\n", "day", "posted", "in step",
              behind.c_str(), "recv/rcvr", "err", "posted", "in step", behind.c_str(), "recv/rcvr", "err");
  // Both runs cover b.days days, so one index serves both.
  for (std::size_t i = 0; i < plain.days.size(); ++i) {
    std::printf("  %4zu", i + 1);
    for (const Day* d : {&plain.days[i], &healing.days[i]}) {
      std::printf(" | %10s %7d %6d %10.0f %4d", Posted(*d).c_str(), d->in_step, d->near,
                  static_cast<double>(d->received) / b.receivers, d->failed_runs);
    }
    std::printf("\n");
  }
  std::printf(
      "  posted: bytes of the archive kob MAKE produced that day, C = the complete list. in step: receivers\n"
      "  (of %d) whose list has the sender's bytes and time after their run; %s: those whose list is the\n"
      "  sender's version of that day or of up to %d days before (still in the chain, or back in it). "
      "recv/rcvr: bytes\n"
      "  delivered that day, mean per receiver, duplicates included. err: receiver runs with an exit code\n"
      "  other than 0.\n",
      b.receivers, behind.c_str(), b.max_delay_days);
}

void PrintSummary(const SimBench& b, const std::string& label, const RunResult& r) {
  // Needs at least one receiver, and `back()` below at least one day.
  const auto [low, high] = std::minmax_element(r.received.begin(), r.received.end());
  std::int64_t total = 0;
  for (std::int64_t bytes : r.received) total += bytes;
  int failed = 0;
  int complete = 0;
  for (const Day& d : r.days) {
    failed += d.failed_runs;
    complete += d.complete ? 1 : 0;
  }
  const auto lost = std::count(r.lost_one.begin(), r.lost_one.end(), true);
  std::printf(
      "  %s\n    in step at day %d: %d of %d (%d within %d days; %d lost at least one file);\n"
      "    received per receiver: mean %.0f, min %lld, max %lld bytes; %d complete lists posted; "
      "%d receiver runs failed\n",
      label.c_str(), b.days, r.days.back().in_step, b.receivers, r.days.back().near, b.max_delay_days,
      static_cast<int>(lost), static_cast<double>(total) / b.receivers, static_cast<long long>(*low),
      static_cast<long long>(*high), complete, failed);
}

}  // namespace

std::vector<TargetResult> RunNetworkSim(const SimBench& b) {
  std::printf("\n== Network simulation: 1 sender, %d receivers, %d days, ZIP ==\n", b.receivers, b.days);
  std::printf(
      "  The list: %s.\n"
      "  Its daily versions are derived, not real: each day 2 to 8 of its real entries are deleted, 1 to 6\n"
      "  deleted before are added again at their place, and 1 to 4 head lines get a new size and the day's\n"
      "  date. Each file reaches each receiver with %.0f%% loss and %.0f%% duplication, 0 to %d days late,\n"
      "  in random order (seed %llu); both runs get the same deliveries. On day 0 the sender posts the\n"
      "  complete list and every receiver starts with it, in step.\n",
      b.real_list.c_str(), b.loss * 100, b.duplication * 100, b.max_delay_days,
      static_cast<unsigned long long>(b.seed));
  std::fflush(stdout);
  try {
    // Each run has its own directory. Both finish before the tables are printed, so a failure in
    // either leaves only its verdict.
    const RunResult plain = Simulate(b, b.dir + "/plain", {});
    const RunResult healing = Simulate(b, b.dir + "/healing", {kHealing});
    PrintDays(b, plain, healing);
    std::printf("\n");
    PrintSummary(b, "without a healing key:", plain);
    PrintSummary(b, std::string(kHealing) + ":", healing);
  } catch (const BenchFailure& failure) {
    return {Failed("network simulation", failure)};
  }
  // The simulation has no targets, so a run that succeeds adds nothing to the summary.
  return {};
}

}  // namespace kob::bench
