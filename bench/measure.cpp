/*
 * Times the contenders in rotating order, collects their samples and condenses them into medians,
 * peaks and verdicts. RunInterleaved fills one Measured per contender; the ratio and RSS functions
 * reduce those to a single number, and Check turns a number's outcome into a printed line and a
 * TargetResult. Printing and returning happen together, so a caller that collects the results must
 * not print them again.
 */
#include "measure.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace kob::bench {
namespace {

std::string Fixed(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// `relation` is mere text, while `pass_when_equal` decides the comparison, so the two must agree.
// The unrounded ratio is compared: 1.004 against a limit of 1.00 prints as 1.00 and still fails.
TargetResult Ratio(const std::string& label, double ratio, double limit, const char* relation,
                   bool pass_when_equal) {
  const bool pass = pass_when_equal ? ratio <= limit : ratio < limit;
  char text[160];
  std::snprintf(text, sizeof text, "%-40s %6.2f   (target %s %.2f)", label.c_str(), ratio, relation, limit);
  return Check(text, pass);
}

// Takes a copy, since sorting must not reorder the caller's values. An even count averages the
// middle two: 1, 2, 4, 9 gives (2 + 4) / 2 = 3. No values give 0.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  if (values.empty()) return 0;
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

}  // namespace

double Measured::MedianSeconds() const {
  std::vector<double> times;
  for (const Sample& s : samples) times.push_back(s.seconds);
  return Median(times);
}

double Measured::MedianUserSeconds() const {
  std::vector<double> times;
  for (const Sample& s : samples) times.push_back(s.user_seconds);
  return Median(times);
}

std::int64_t Measured::PeakRssKb() const {
  std::int64_t peak = 0;
  for (const Sample& s : samples) peak = std::max(peak, s.max_rss_kb);
  return peak;
}

// The results keep the order of `contenders`, whatever order the rounds run them in, so callers
// can pair them up by index.
std::vector<Measured> RunInterleaved(const std::vector<Contender>& contenders, int runs) {
  std::vector<Measured> measured;
  for (const Contender& c : contenders) measured.push_back({.name = c.name});
  for (int round = 0; round < runs; ++round) {
    for (std::size_t k = 0; k < contenders.size(); ++k) {
      // With three contenders, round 0 runs 0, 1, 2, round 1 runs 1, 2, 0 and round 2 runs 2, 0,
      // 1.
      const std::size_t index = (k + static_cast<std::size_t>(round)) % contenders.size();
      const Contender& c = contenders[index];
      if (c.reset) c.reset();
      // Writes left over from the reset or the previous run would otherwise be
      // flushed during this run and charged to it.
      sync();
      const Sample sample = RunTimed(c.command);
      // The exit code is judged before `check`, so that a crashed run is reported with its own
      // output rather than as a wrong result.
      if (sample.exit_code != c.expected_exit) {
        Fail(c.name + " ended with exit code " + std::to_string(sample.exit_code) + " (expected " +
             std::to_string(c.expected_exit) + "); its output:\n" + ReadText(c.command.out_path));
      }
      if (c.check) c.check();
      measured[index].samples.push_back(sample);
    }
  }
  return measured;
}

// Every row needs at least one sample, because the minimum and maximum start from the first one.
void PrintTimes(const std::vector<Measured>& rows) {
  std::printf("  %-26s %9s %9s %9s %10s\n", "", "median s", "min s", "max s", "peak RSS");
  for (const Measured& m : rows) {
    double low = m.samples.front().seconds;
    double high = low;
    for (const Sample& s : m.samples) {
      low = std::min(low, s.seconds);
      high = std::max(high, s.seconds);
    }
    std::printf("  %-26s %9.3f %9.3f %9.3f %10s\n", m.name.c_str(), m.MedianSeconds(), low, high,
                Megabytes(m.PeakRssKb()).c_str());
  }
}

TargetResult RatioAtMost(const std::string& label, const Measured& a, const Measured& b, double limit) {
  return Ratio(label, a.MedianSeconds() / b.MedianSeconds(), limit, "<=", true);
}

TargetResult RatioBelow(const std::string& label, const Measured& a, const Measured& b, double limit) {
  return Ratio(label, a.MedianSeconds() / b.MedianSeconds(), limit, "<", false);
}

TargetResult ValueAtMost(const std::string& label, double ratio, double limit) {
  return Ratio(label, ratio, limit, "<=", true);
}

TargetResult RssBelow(const std::string& label, const Measured& m, double limit_mb) {
  const double mb = static_cast<double>(m.PeakRssKb()) / 1024.0;
  char text[160];
  std::snprintf(text, sizeof text, "%-40s %6.1f MB (target < %s MB)", (label + " peak RSS").c_str(), mb,
                Fixed(limit_mb, 0).c_str());
  return Check(text, mb < limit_mb);
}

void PrintRatio(const std::string& label, const Measured& a, const Measured& b) {
  std::printf("  %-40s %6.2f   (no target)\n", label.c_str(), a.MedianSeconds() / b.MedianSeconds());
}

TargetResult Check(const std::string& text, bool pass) {
  TargetResult result{.text = text + "  " + (pass ? "PASS" : "FAIL"), .pass = pass};
  std::printf("  %s\n", result.text.c_str());
  return result;
}

TargetResult Failed(const std::string& part, const BenchFailure& failure) {
  std::printf("  FAILED: %s\n", failure.what());
  const std::string what = failure.what();
  // The summary keeps just the first line of the message, as kob's whole output may follow it;
  // without a line break, substr takes the entire text.
  return {.text = part + ": FAILED (" + what.substr(0, what.find('\n')) + ")", .pass = false, .failed = true};
}

std::string Megabytes(std::int64_t kilobytes) {
  return Fixed(static_cast<double>(kilobytes) / 1024.0, 1) + " MB";
}

}  // namespace kob::bench
