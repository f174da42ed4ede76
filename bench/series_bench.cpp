#include "series_bench.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "kob_site.h"
#include "list_gen.h"

namespace kob::bench {
namespace {

// Version v of the list is dated on day 1 + v of one year, so its diff is
// named by that day and all of them sort by name as they chain.
std::time_t VersionTime(int version) { return UtcSeconds(2025, 1, 1, 12, 0, 0) + version * 86400; }

int DiffIndex(const std::string& name) { return std::stoi(name.substr(9)) - 1; }

struct Series {
  std::vector<std::string> diffs{};  // oldest first, in the sender's out/
  std::string version0{};            // the list the receiver starts from
  std::string quarter{};             // the list after the first quarter of the diffs
  std::string last{};                // the list after all of them
  Measured make{.name = "kob MAKE (sender)"};
};

int Quarter(int versions) { return std::max(1, versions / 4); }

Series MakeSeries(const SeriesBench& b, const KobSite& sender) {
  LineSource source(b.seed);
  std::vector<std::string> lines = MakeList(&source, b.list_bytes);
  Series series{
      .version0 = b.dir + "/version0.lst", .quarter = b.dir + "/quarter.lst", .last = b.dir + "/last.lst"};
  WriteList(lines, sender.List());
  SetMTime(sender.List(), VersionTime(0));
  RunOk(sender.Kob({"MAKE"}), "kob MAKE of the first version");  // posts the complete list
  CopyFile(sender.List(), series.version0);
  SetMTime(series.version0, VersionTime(0));
  RemoveTree(sender.Path("out"));
  MakeDirectory(sender.Path("out"));
  for (int v = 1; v <= b.versions; ++v) {
    EditList(&lines, &source, 2 + static_cast<int>(source.Pick(4)));
    WriteList(lines, sender.List());
    SetMTime(sender.List(), VersionTime(v));
    const Sample sample = RunTimed(sender.Kob({"MAKE"}));
    const std::string name = DiffName(1 + v);
    if (sample.exit_code != 0 || !IsChangeDiff(sender.Path("out/" + name))) {
      Fail("kob MAKE made no change diff " + name + ":\n" + ReadText(sender.Screen()));
    }
    series.diffs.push_back(name);
    series.make.samples.push_back(sample);
    for (const std::string* keep :
         {v == Quarter(b.versions) ? &series.quarter : nullptr, v == b.versions ? &series.last : nullptr}) {
      if (keep == nullptr) continue;
      CopyFile(sender.List(), *keep);
      SetMTime(*keep, VersionTime(v));
    }
  }
  return series;
}

enum class Order { kNewestFirst, kOldestFirst };

// Copies the diffs into `in_dir` so that readdir gives them in `wanted`
// order if it can: tmpfs lists the newest entry first on some kernels and in
// creation order on others, so both creation orders are tried. Returns the
// order readdir gives in the end.
std::vector<std::string> PlaceDiffs(const std::string& from, const std::vector<std::string>& diffs,
                                    const std::string& in_dir, Order wanted) {
  std::vector<std::string> expected = diffs;
  if (wanted == Order::kNewestFirst) std::reverse(expected.begin(), expected.end());
  std::vector<std::string> order;
  for (bool reverse_creation : {false, true}) {
    for (const std::string& name : ReaddirOrder(in_dir)) RemoveFile(in_dir + "/" + name);
    std::vector<std::string> creation = diffs;
    if (reverse_creation) std::reverse(creation.begin(), creation.end());
    for (const std::string& name : creation) CopyFile(from + "/" + name, in_dir + "/" + name);
    order = ReaddirOrder(in_dir);
    if (order == expected) break;
  }
  return order;
}

std::string Describe(const std::vector<std::string>& order, const std::vector<std::string>& diffs) {
  if (order == diffs) return "oldest first";
  if (std::equal(order.begin(), order.end(), diffs.rbegin(), diffs.rend())) return "newest first";
  return "mixed";
}

// The passes the update run needs for diffs found in `order`: each pass
// applies every diff that fits when its turn comes; one more finds nothing.
int ExpectedPasses(const std::vector<std::string>& order) {
  int version = 0;
  int passes = 0;
  for (bool applied = true; applied; ++passes) {
    applied = false;
    for (const std::string& name : order) {
      if (DiffIndex(name) == version + 1) {
        ++version;
        applied = true;
      }
    }
  }
  return passes;
}

std::vector<std::string> AppliedInLog(const std::string& log) {
  static const std::string kApplying = "Bearbeite: ";
  std::vector<std::string> names;
  for (std::size_t at = log.find(kApplying); at != std::string::npos; at = log.find(kApplying, at + 1)) {
    names.push_back(log.substr(at + kApplying.size(), 12));
  }
  return names;
}

// A complete diff of a list that the receiver holds newer: never applied,
// it is announced with "Untersuche: " in every pass, so the log counts the
// passes however the run orders its "Bearbeite:" lines.
constexpr char kPassMarker[] = "QX999999.001";
constexpr char kPassMarkerList[] = "PASSES.LST";

void PlacePassMarker(const KobSite& receiver, const std::string& in_dir) {
  std::string header(41, '\0');
  header.replace(0, 4, "\3KOB");
  header[4] = 1;  // DiffVersion 1.60
  header[6] = 60;
  header[8] = 41;  // HeaderSize
  header[10] = static_cast<char>(sizeof kPassMarkerList - 1);
  header.replace(11, sizeof kPassMarkerList - 1, kPassMarkerList);
  header[29] = 0x21;  // NTime 1 January 1980; OTime 0, NSize 0
  WriteText(in_dir + "/" + kPassMarker, header);
  WriteText(receiver.List(kPassMarkerList), "");
}

int PassesInLog(const std::string& log) {
  const std::string announced = std::string("Untersuche: ") + kPassMarker;
  int passes = 0;
  for (std::size_t at = log.find(announced); at != std::string::npos; at = log.find(announced, at + 1))
    ++passes;
  return passes;
}

struct Applied {
  Sample sample{};
  TargetResult verdict{};
  TargetResult passes{};  // a series is followed along its chain: one applying pass, one empty
};

// One update run with the first `count` diffs of the series in INPATH, found
// in `wanted` order if the tmpfs gives it; the receiver starts from version 0
// and must end as `expected`, bytes and time. Run `runs` times; the sample
// is the one of median time.
Applied ApplySeries(const SeriesBench& b, const KobSite& sender, const KobSite& receiver,
                    const Series& series, std::size_t count, Order wanted, const std::string& expected) {
  const std::vector<std::string> diffs(series.diffs.begin(),
                                       series.diffs.begin() + static_cast<std::ptrdiff_t>(count));
  std::vector<Sample> samples;
  std::vector<std::string> order;
  std::vector<std::string> applied;
  int passes = 0;
  bool same = true;
  for (int run = 0; run < b.runs; ++run) {
    CopyFile(series.version0, receiver.List());
    SetMTime(receiver.List(), VersionTime(0));
    RemoveFile(receiver.Log());
    order = PlaceDiffs(sender.Path("out"), diffs, b.tmpfs_dir, wanted);
    PlacePassMarker(receiver, b.tmpfs_dir);
    sync();
    samples.push_back(RunOk(receiver.Kob(), "kob (update)"));
    const std::string log = ReadText(receiver.Log());
    applied = AppliedInLog(log);
    passes = std::max(passes, PassesInLog(log));
    RemoveFile(b.tmpfs_dir + "/" + kPassMarker);
    same = same && SameBytes(receiver.List(), expected) && MTime(receiver.List()) == MTime(expected) &&
           applied.size() == diffs.size() && ReaddirOrder(b.tmpfs_dir).empty();
  }
  std::sort(samples.begin(), samples.end(),
            [](const Sample& x, const Sample& y) { return x.seconds < y.seconds; });
  const Sample median = samples[samples.size() / 2];
  const std::string what = std::to_string(count) + " diffs found " + Describe(order, diffs);
  std::printf("  %s: applied %zu in %d passes (%d for one diff per pass and readdir order)\n", what.c_str(),
              applied.size(), passes, ExpectedPasses(order));
  std::printf("    one kob run %.3f s (median of %d; %.2f ms per diff), peak RSS %s\n", median.seconds,
              b.runs, median.seconds * 1000.0 / static_cast<double>(count),
              Megabytes(median.max_rss_kb).c_str());
  return {median, Check("series, " + what + ": receiver's list = sender's", same),
          Check("series, " + what + ": applied in at most 2 passes", passes <= 2)};
}

}  // namespace

std::vector<TargetResult> RunSeriesBench(const SeriesBench& b) {
  const KobSite sender = MakeSender(b.dir + "/sender", b.kob);
  const KobSite receiver = MakeReceiver(b.dir + "/receiver", b.kob, b.tmpfs_dir);
  std::printf("\n== Series: %d change diffs of one %.1f MB list, INPATH on %s ==\n", b.versions,
              static_cast<double>(b.list_bytes) / 1048576.0, b.tmpfs_dir.c_str());
  std::fflush(stdout);
  const Series series = MakeSeries(b, sender);
  PrintTimes({series.make});
  const auto quarter = static_cast<std::size_t>(Quarter(b.versions));
  const auto all = series.diffs.size();
  std::vector<TargetResult> results;
  const Applied part = ApplySeries(b, sender, receiver, series, quarter, Order::kNewestFirst, series.quarter);
  const Applied whole = ApplySeries(b, sender, receiver, series, all, Order::kNewestFirst, series.last);
  const Applied oldest = ApplySeries(b, sender, receiver, series, all, Order::kOldestFirst, series.last);
  for (const Applied* a : {&part, &whole, &oldest}) {
    results.push_back(a->verdict);
    results.push_back(a->passes);
  }
  // A chain is applied in roughly linear time: the whole takes about as many
  // times the quarter's time as it has times its diffs (a quarter more is
  // allowed for noise); a pass per diff that reads all of INPATH again makes
  // it grow with the square.
  const double linear = static_cast<double>(all) / static_cast<double>(quarter);
  results.push_back(ValueAtMost(
      "series " + std::to_string(all) + "/" + std::to_string(quarter) + " newest first: time ratio",
      whole.sample.seconds / part.sample.seconds, 1.25 * linear));
  return results;
}

}  // namespace kob::bench
