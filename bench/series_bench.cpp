#include "series_bench.h"

#include <algorithm>
#include <cstdio>
#include <map>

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
  Measured make{.name = "kob MAKE (sender)"};
};

void RunOk(const Command& command, const std::string& what) {
  const Sample sample = RunTimed(command);
  if (sample.exit_code != 0) Die(what + " failed:\n" + ReadText(command.out_path));
}

Series MakeSeries(const SeriesBench& b, const KobSite& sender) {
  LineSource source(b.seed);
  std::vector<std::string> lines = MakeList(&source, b.list_bytes);
  Series series{.version0 = b.dir + "/version0.lst"};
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
    if (sample.exit_code != 0 || !Exists(sender.Path("out/" + name)) ||
        ReadText(sender.Path("screen.txt")).find("Erstelle Diff-File") == std::string::npos) {
      Die("kob MAKE made no change diff " + name + ":\n" + ReadText(sender.Path("screen.txt")));
    }
    series.diffs.push_back(name);
    series.make.samples.push_back(sample);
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

// Within a pass the diffs are applied in readdir order, so a pass ends
// wherever the next applied diff comes earlier in that order; the last pass
// applies nothing and leaves no line.
int PassesInLog(const std::vector<std::string>& applied, const std::vector<std::string>& order) {
  std::map<std::string, std::size_t> position;
  for (std::size_t i = 0; i < order.size(); ++i) position[order[i]] = i;
  int passes = applied.empty() ? 1 : 2;
  for (std::size_t i = 1; i < applied.size(); ++i) {
    if (position[applied[i]] <= position[applied[i - 1]]) ++passes;
  }
  return passes;
}

TargetResult ApplySeries(const SeriesBench& b, const KobSite& sender, const KobSite& receiver,
                         const Series& series, Order wanted) {
  CopyFile(series.version0, receiver.List());
  SetMTime(receiver.List(), VersionTime(0));
  RemoveFile(receiver.Log());
  const std::vector<std::string> order = PlaceDiffs(sender.Path("out"), series.diffs, b.tmpfs_dir, wanted);
  const Sample sample = RunTimed(receiver.Kob());
  if (sample.exit_code != 0) Die("kob (update) failed:\n" + ReadText(receiver.Path("screen.txt")));
  const std::vector<std::string> applied = AppliedInLog(ReadText(receiver.Log()));
  std::printf("  found %s: %zu diffs applied in %d passes by the log (%d expected from readdir)\n",
              Describe(order, series.diffs).c_str(), applied.size(), PassesInLog(applied, order),
              ExpectedPasses(order));
  std::printf("    one kob run %.3f s (%.2f ms per diff), peak RSS %s\n", sample.seconds,
              sample.seconds * 1000.0 / static_cast<double>(series.diffs.size()),
              Megabytes(sample.max_rss_kb).c_str());
  const bool same = SameBytes(receiver.List(), sender.List()) &&
                    MTime(receiver.List()) == MTime(sender.List()) && applied.size() == series.diffs.size() &&
                    ReaddirOrder(b.tmpfs_dir).empty();
  return Check("series " + Describe(order, series.diffs) + ": receiver's list = sender's", same);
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
  std::vector<TargetResult> results;
  results.push_back(ApplySeries(b, sender, receiver, series, Order::kNewestFirst));
  results.push_back(ApplySeries(b, sender, receiver, series, Order::kOldestFirst));
  return results;
}

}  // namespace kob::bench
