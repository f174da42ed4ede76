// kob_bench: measures kob against baselines run in the same process run, on
// the same files, interleaved with kob's runs.
//
//   kob_bench [--kob PATH] [--dir DIR] [--tmpfs DIR] [--sizes 10,100]
//             [--runs N] [--versions N] [--no-series] [--seed N] [--keep]
//
// Without --dir it works in a new directory under $TMPDIR (or /tmp) and
// removes it at the end; a directory given is used and left in place (what
// the benchmark put there is removed). The series' INPATH lies on a tmpfs:
// --tmpfs names an empty directory there, otherwise one is made under
// /dev/shm and removed at the end. --keep leaves all the data in place, to
// look at or to profile kob on. Exit code
// 0 when every target is met, 1 when one is missed, 2 when the benchmark
// itself could not run.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "bench_util.h"
#include "measure.h"
#include "series_bench.h"
#include "size_bench.h"

namespace kob::bench {
namespace {

struct Options {
  std::string kob = KOB_BINARY;
  std::string dir;
  std::string tmpfs;
  std::vector<int> sizes_mb = {10, 100};
  int runs = 5;
  int versions = 200;
  bool series = true;
  bool keep = false;
  std::uint64_t seed = 1997;
};

[[noreturn]] void Usage() {
  Die("usage: kob_bench [--kob PATH] [--dir DIR] [--tmpfs DIR] [--sizes 10,100] [--runs N] [--versions N] "
      "[--no-series] [--seed N] [--keep]");
}

std::vector<int> ParseSizes(const std::string& text) {
  std::vector<int> sizes;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');) {
    const int mb = std::atoi(item.c_str());
    if (mb <= 0) Usage();
    sizes.push_back(mb);
  }
  return sizes;
}

Options ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--no-series") {
      o.series = false;
    } else if (arg == "--keep") {
      o.keep = true;
    } else if (!has_value) {
      Usage();
    } else if (arg == "--kob") {
      o.kob = argv[++i];
    } else if (arg == "--dir") {
      o.dir = argv[++i];
    } else if (arg == "--tmpfs") {
      o.tmpfs = argv[++i];
    } else if (arg == "--sizes") {
      o.sizes_mb = ParseSizes(argv[++i]);
    } else if (arg == "--runs") {
      o.runs = std::atoi(argv[++i]);
    } else if (arg == "--versions") {
      o.versions = std::atoi(argv[++i]);
    } else if (arg == "--seed") {
      o.seed = std::strtoull(argv[++i], nullptr, 10);
    } else {
      Usage();
    }
  }
  if (o.runs < 1 || o.versions < 1 || o.versions > 364) Usage();
  return o;
}

// The tool's path, looked up on PATH as the shell would.
std::string FindTool(const std::string& name, const std::string& package) {
  for (const char* dir : {"/usr/local/bin", "/usr/bin", "/bin"}) {
    const std::string path = std::string(dir) + "/" + name;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  Die(name + " not found; install the " + package + " package");
}

int Summarize(const std::vector<TargetResult>& results) {
  int missed = 0;
  std::printf("\n== Summary ==\n");
  for (const TargetResult& r : results) {
    std::printf("  %s\n", r.text.c_str());
    if (!r.pass) ++missed;
  }
  if (missed == 0) {
    std::printf("All %zu targets met.\n", results.size());
  } else {
    std::printf("%d of %zu targets missed.\n", missed, results.size());
  }
  return missed == 0 ? 0 : 1;
}

int Main(int argc, char** argv) {
  const Options o = ParseOptions(argc, argv);
  if (access(o.kob.c_str(), X_OK) != 0) Die("no kob at " + o.kob);
  const char* tmpdir = std::getenv("TMPDIR");
  const bool own_dir = o.dir.empty();
  const std::string dir =
      own_dir ? MakeTempDirectory(tmpdir && *tmpdir ? tmpdir : "/tmp", "kob-bench-") : o.dir;
  MakeDirectory(dir);
  if (own_dir && !o.keep) RemoveAtExit(dir);
  std::printf("kob: %s\nscratch data: %s\n", o.kob.c_str(), dir.c_str());

  std::vector<TargetResult> results;
  for (int mb : o.sizes_mb) {
    SizeBench b{.kob = o.kob,
                .dir = dir + "/list" + std::to_string(mb),
                .diff_tool = FindTool("diff", "diffutils"),
                .patch_tool = FindTool("patch", "patch"),
                .list_bytes = std::int64_t{mb} * 1024 * 1024,
                .runs = o.runs,
                .seed = o.seed + static_cast<std::uint64_t>(mb)};
    for (const TargetResult& r : RunSizeBench(b)) results.push_back(r);
    if (!o.keep) RemoveTree(b.dir);
  }
  if (o.series) {
    const std::string tmpfs = o.tmpfs.empty() ? MakeTempDirectory("/dev/shm", "kob-bench-in-") : o.tmpfs;
    if (o.tmpfs.empty() && !o.keep) RemoveAtExit(tmpfs);
    SeriesBench b{
        .kob = o.kob, .dir = dir + "/series", .tmpfs_dir = tmpfs, .versions = o.versions, .seed = o.seed};
    for (const TargetResult& r : RunSeriesBench(b)) results.push_back(r);
    if (!o.keep) RemoveTree(b.dir);
  }
  return Summarize(results);
}

}  // namespace
}  // namespace kob::bench

int main(int argc, char** argv) { return kob::bench::Main(argc, argv); }
