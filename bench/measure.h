// Runs kob and its baselines interleaved, several times each, and reports
// medians, ratios and peak RSS against the targets.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bench_util.h"

namespace kob::bench {

// One command under measurement. `reset` puts its inputs back before each run
// and `check` looks at its result after it; neither is timed.
struct Contender {
  std::string name{};
  Command command{};
  std::function<void()> reset{};
  std::function<void()> check{};
  int expected_exit = 0;
};

struct Measured {
  std::string name{};
  std::vector<Sample> samples{};

  double MedianSeconds() const;
  double MedianUserSeconds() const;  // of the CPU time in user space
  std::int64_t PeakRssKb() const;    // the largest of all runs
};

// Runs every contender `runs` times. Within a round each contender runs once;
// the order rotates from round to round, so that none always runs first on a
// cold cache or last behind the others' writes; the file system is synced
// before each run, so that no run pays for the writes before it. A run that
// ends with another exit code than expected is a BenchFailure, with its output.
std::vector<Measured> RunInterleaved(const std::vector<Contender>& contenders, int runs);

// Prints one line per contender: median seconds, min and max, peak RSS.
void PrintTimes(const std::vector<Measured>& rows);

// A target and whether it was met; the benchmark's summary lists them all.
struct TargetResult {
  std::string text;
  bool pass = false;
  bool failed = false;  // the benchmark could not measure it (kob failed or was wrong)
};

// The verdict for a part of the benchmark that stopped on `failure`; also printed.
TargetResult Failed(const std::string& part, const BenchFailure& failure);

// "<label> <a/b ratio>  (target <= limit)  PASS|FAIL", also printed.
TargetResult RatioAtMost(const std::string& label, const Measured& a, const Measured& b, double limit);
// Like RatioAtMost with a strict bound: the ratio must stay below `limit`.
TargetResult RatioBelow(const std::string& label, const Measured& a, const Measured& b, double limit);
// "<label> peak RSS <n> MB  (target < limit MB)  PASS|FAIL", also printed.
TargetResult RssBelow(const std::string& label, const Measured& m, double limit_mb);

// "<label> <ratio>  (target <= limit)  PASS|FAIL" for a ratio worked out by the caller.
TargetResult ValueAtMost(const std::string& label, double ratio, double limit);

// Prints "<label> <a/b ratio>  (no target)", for the informative baselines.
void PrintRatio(const std::string& label, const Measured& a, const Measured& b);

// "<text>  PASS|FAIL", also printed.
TargetResult Check(const std::string& text, bool pass);

std::string Megabytes(std::int64_t kilobytes);  // "3.4 MB"

}  // namespace kob::bench
