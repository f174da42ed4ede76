// kob_bench: measures kob against baselines run in the same process run, on
// the same files, interleaved with kob's runs, and compares the sizes of
// what it sends with what other tools send.
//
//   kob_bench [--kob PATH] [--dir DIR] [--tmpfs DIR] [--filelists DIR]
//             [--sizes 1,10,100] [--patterns LIST] [--runs N] [--versions N]
//             [--waiting 1000,2000,4000,8000] [--seed N] [--keep] [--no-xdelta]
//             [--no-make] [--no-packed] [--no-collide] [--no-series] [--no-waiting]
//             [--sim] [--sim-receivers N] [--sim-days N] [--only PARTS]
//
// Without --dir it works in a new directory under $TMPDIR (or /tmp) and
// removes it at the end; a directory given is used and left in place (what
// the benchmark put there is removed). The series' INPATH and the network
// simulation lie on a tmpfs: --tmpfs names an empty directory there,
// otherwise one is made under /dev/shm and removed at the end. --keep leaves
// all the data in place, to look at or to profile kob on. Exit code 0 when
// every target is met, 1 when one is missed, 2 when the benchmark itself
// could not run or kob failed or gave a wrong result.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench_util.h"
#include "collide_bench.h"
#include "list_pairs.h"
#include "measure.h"
#include "network_sim.h"
#include "packed_sizes.h"
#include "result_table.h"
#include "series_bench.h"
#include "size_bench.h"
#include "waiting_bench.h"

namespace kob::bench {
namespace {

const std::set<std::string> kParts = {"make", "packed", "collide", "series", "waiting", "sim"};

struct Options {
  std::string kob = KOB_BINARY;
  std::string dir;
  std::string tmpfs;
  std::string filelists = std::string(KOB_SOURCE_DIR) + "/../shared/filelists";
  std::vector<int> sizes_mb = {1, 10, 100};
  std::vector<Pattern> patterns = AllPatterns();
  int runs = 5;
  int versions = 240;
  std::vector<int> waiting = {1000, 2000, 4000, 8000};
  std::set<std::string> parts = {"make", "packed", "collide", "series", "waiting"};
  int sim_receivers = 50;
  int sim_days = 90;
  bool keep = false;
  bool xdelta = true;  // set against xdelta3 where it is installed
  std::uint64_t seed = 1997;
};

[[noreturn]] void Usage() {
  Die("usage: kob_bench [--kob PATH] [--dir DIR] [--tmpfs DIR] [--filelists DIR] [--sizes 1,10,100] "
      "[--patterns scattered,...] [--runs N] "
      "[--versions N] [--waiting 1000,2000,4000,8000] [--seed N] [--keep] [--no-xdelta] [--no-make] "
      "[--no-packed] [--no-collide] [--no-series] [--no-waiting] [--sim] [--sim-receivers N] [--sim-days N] "
      "[--only make,packed,collide,series,waiting,sim]");
}

std::vector<int> ParseNumbers(const std::string& text) {
  std::vector<int> numbers;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');) {
    const int n = std::atoi(item.c_str());
    if (n <= 0) Usage();
    numbers.push_back(n);
  }
  if (numbers.empty()) Usage();
  return numbers;
}

std::vector<Pattern> ParsePatterns(const std::string& text) {
  std::vector<Pattern> patterns;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');) {
    const auto known = std::find_if(AllPatterns().begin(), AllPatterns().end(),
                                    [&item](Pattern p) { return PatternName(p) == item; });
    if (known == AllPatterns().end()) Usage();
    patterns.push_back(*known);
  }
  return patterns;
}

std::set<std::string> ParseParts(const std::string& text) {
  std::set<std::string> parts;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');) {
    if (kParts.count(item) == 0) Usage();
    parts.insert(item);
  }
  return parts;
}

Options ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg.rfind("--no-", 0) == 0 && kParts.count(arg.substr(5)) != 0) {
      o.parts.erase(arg.substr(5));
    } else if (arg == "--sim") {
      o.parts.insert("sim");
    } else if (arg == "--keep") {
      o.keep = true;
    } else if (arg == "--no-xdelta") {
      o.xdelta = false;
    } else if (!has_value) {
      Usage();
    } else if (arg == "--kob") {
      o.kob = argv[++i];
    } else if (arg == "--dir") {
      o.dir = argv[++i];
    } else if (arg == "--tmpfs") {
      o.tmpfs = argv[++i];
    } else if (arg == "--filelists") {
      o.filelists = argv[++i];
    } else if (arg == "--sizes") {
      o.sizes_mb = ParseNumbers(argv[++i]);
    } else if (arg == "--patterns") {
      o.patterns = ParsePatterns(argv[++i]);
    } else if (arg == "--runs") {
      o.runs = std::atoi(argv[++i]);
    } else if (arg == "--versions") {
      o.versions = std::atoi(argv[++i]);
    } else if (arg == "--waiting") {
      o.waiting = ParseNumbers(argv[++i]);
    } else if (arg == "--sim-receivers") {
      o.sim_receivers = std::atoi(argv[++i]);
    } else if (arg == "--sim-days") {
      o.sim_days = std::atoi(argv[++i]);
    } else if (arg == "--only") {
      o.parts = ParseParts(argv[++i]);
    } else if (arg == "--seed") {
      o.seed = std::strtoull(argv[++i], nullptr, 10);
    } else {
      Usage();
    }
  }
  for (int n : o.waiting) {
    if (n % 250 != 0) Usage();
  }
  if (o.runs < 1 || o.versions < 4 || o.versions > 364 || o.sim_receivers < 1 || o.sim_days < 1 ||
      o.sim_days > 98) {
    Usage();
  }
  return o;
}

// The tool's path, looked up on PATH as the shell would; "" when missing.
std::string OptionalTool(const std::string& name) {
  for (const char* dir : {"/usr/local/bin", "/usr/bin", "/bin"}) {
    const std::string path = std::string(dir) + "/" + name;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

std::string FindTool(const std::string& name, const std::string& package) {
  const std::string path = OptionalTool(name);
  if (path.empty()) Die(name + " not found; install the " + package + " package");
  return path;
}

int Summarize(const std::vector<TargetResult>& results) {
  int missed = 0;
  int failed = 0;
  std::printf("\n== Summary ==\n");
  for (const TargetResult& r : results) {
    std::printf("  %s\n", r.text.c_str());
    if (!r.pass) ++missed;
    if (r.failed) ++failed;
  }
  if (missed == 0) {
    std::printf("All %zu targets met.\n", results.size());
  } else {
    std::printf("%d of %zu targets missed", missed, results.size());
    std::printf(failed > 0 ? ", %d of them because kob failed or was wrong.\n" : ".\n", failed);
  }
  return failed > 0 ? 2 : missed > 0 ? 1 : 0;
}

// A scratch directory for one part, removed afterwards unless --keep.
void InDirectory(const Options& o, const std::string& dir, const std::function<void()>& part) {
  MakeDirectory(dir);
  part();
  if (!o.keep) RemoveTree(dir);
}

// An empty directory on the tmpfs: --tmpfs itself or one under /dev/shm.
std::string TmpfsDirectory(const Options& o, const std::string& prefix) {
  if (!o.tmpfs.empty()) {
    const std::string dir = o.tmpfs + "/" + prefix;
    MakeDirectory(dir);
    return dir;
  }
  const std::string dir = MakeTempDirectory("/dev/shm", "kob-bench-" + prefix + "-");
  if (!o.keep) RemoveAtExit(dir);
  return dir;
}

int Main(int argc, char** argv) {
  Options o = ParseOptions(argc, argv);
  o.filelists = Canonical(o.filelists);
  if (access(o.kob.c_str(), X_OK) != 0) Die("no kob at " + o.kob);
  const char* tmpdir = std::getenv("TMPDIR");
  const bool own_dir = o.dir.empty();
  const std::string dir =
      own_dir ? MakeTempDirectory(tmpdir && *tmpdir ? tmpdir : "/tmp", "kob-bench-") : o.dir;
  MakeDirectory(dir);
  if (own_dir && !o.keep) RemoveAtExit(dir);
  std::printf("kob: %s\nscratch data: %s\n", o.kob.c_str(), dir.c_str());
  const std::string zip = FindTool("zip", "zip");
  FindTool("unzip", "unzip");

  std::vector<TargetResult> results;
  const auto add = [&results](const std::vector<TargetResult>& more) {
    results.insert(results.end(), more.begin(), more.end());
  };
  // A part that may fail as a whole: its failure is one missed target.
  const auto add_or_fail = [&](const char* part, const auto& run) {
    try {
      add(run());
    } catch (const BenchFailure& failure) {
      results.push_back(Failed(part, failure));
    }
  };
  const std::string xdelta = o.xdelta ? OptionalTool("xdelta3") : "";
  if (!o.xdelta) {
    std::printf("--no-xdelta: the xdelta3 column stays empty\n");
  } else if (xdelta.empty()) {
    std::printf("xdelta3 is not installed: its column stays empty (package xdelta3)\n");
  }
  ResultTable table;
  if (o.parts.count("make") != 0) {
    for (int mb : o.sizes_mb) {
      SizeBench b{.kob = o.kob,
                  .dir = dir + "/list" + std::to_string(mb),
                  .diff_tool = FindTool("diff", "diffutils"),
                  .patch_tool = FindTool("patch", "patch"),
                  .zip_tool = zip,
                  .xdelta_tool = xdelta,
                  .list_bytes = std::int64_t{mb} * 1024 * 1024,
                  .patterns = o.patterns,
                  .runs = o.runs,
                  .seed = o.seed + static_cast<std::uint64_t>(mb)};
      InDirectory(o, b.dir, [&] { add(RunSizeBench(b, &table)); });
    }
  }
  if (o.parts.count("packed") != 0 && !xdelta.empty()) {
    const PackedBench b{.kob = o.kob,
                        .dir = dir + "/packed",
                        .filelists = o.filelists,
                        .diff_tool = FindTool("diff", "diffutils"),
                        .xdelta_tool = xdelta,
                        .zip_tool = zip};
    InDirectory(o, b.dir, [&] { add(RunPackedSizes(b, &table)); });
  }
  if (!table.empty()) table.Print();
  if (o.parts.count("collide") != 0) {
    const CollideBench b{.kob = o.kob,
                         .dir = dir + "/collide",
                         .fixed_key = KOB_FIXED_KEY_SHIM,
                         .runs = std::min(o.runs, 3),
                         .seed = o.seed};
    InDirectory(o, b.dir, [&] { add_or_fail("colliding lines", [&] { return RunCollideBench(b); }); });
  }
  if (o.parts.count("series") != 0) {
    const SeriesBench b{.kob = o.kob,
                        .dir = dir + "/series",
                        .tmpfs_dir = TmpfsDirectory(o, "in"),
                        .versions = o.versions,
                        .runs = std::min(o.runs, 3),
                        .seed = o.seed};
    InDirectory(o, b.dir, [&] { add_or_fail("series", [&] { return RunSeriesBench(b); }); });
  }
  if (o.parts.count("waiting") != 0) {
    const WaitingBench b{
        .kob = o.kob, .dir = dir + "/waiting", .zip_tool = zip, .counts = o.waiting, .seed = o.seed};
    InDirectory(o, b.dir, [&] { add_or_fail("waiting diffs", [&] { return RunWaitingBench(b); }); });
  }
  if (o.parts.count("sim") != 0) {
    const std::string real_list = o.filelists + "/walnut-cpm/00-INDEX.TXT";
    if (!Exists(real_list)) {
      std::printf("\n== Network simulation: left out, the real list %s is missing ==\n", real_list.c_str());
    } else {
      const SimBench b{.kob = o.kob,
                       .dir = TmpfsDirectory(o, "sim"),
                       .real_list = real_list,
                       .receivers = o.sim_receivers,
                       .days = o.sim_days,
                       .jobs = static_cast<int>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN))),
                       .seed = o.seed};
      add(RunNetworkSim(b));
      if (!o.keep) RemoveTree(b.dir);
    }
  }
  return Summarize(results);
}

}  // namespace
}  // namespace kob::bench

int main(int argc, char** argv) { return kob::bench::Main(argc, argv); }
