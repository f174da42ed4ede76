/*
 * Measures how many bytes a receiver would download for one change of a real list, comparing kob's
 * zipped diff in two styles with xdelta3 and with a gzipped plain diff. RunPackedSizes sets up one
 * sender and one receiver that all pairs share, and Measure turns each pair into a Row. MakeDiff
 * has the receiver apply kob's diff, so that a size counts only if the new list was rebuilt from
 * it. The rows then feed the printed table, the result table and the verdicts, each of which
 * handles failed rows separately.
 */
#include "packed_sizes.h"

#include <cmath>
#include <cstdio>
#include <optional>

#include "kob_site.h"
#include "list_pairs.h"

namespace kob::bench {
namespace {

// The lists get these fixed times instead of those of the files on disk. The day of kNewTime also
// determines the name under which the diff is looked up.
const std::time_t kOldTime = UtcSeconds(2025, 5, 20, 8, 0, 0);
const std::time_t kNewTime = UtcSeconds(2025, 5, 21, 9, 30, 0);
const char* const kSmallest = "DIFFSTYLE=SMALLEST";

// The two flags choose which extra verdict a pair gets. A pair with neither still counts in the
// geometric mean and in the comparison with the gzipped diff.
struct Pair {
  std::string label;
  std::string old_list;
  std::string new_list;
  bool versions_pair = false;  // the pair with the repeating separator
  bool issues_pair = false;    // the pair with a column split in two
};

struct KobDiff {
  std::int64_t zipped = 0;
  bool complete = false;  // kob posted the complete list
};

// Both optionals are set whenever `failure` is empty, and readers must test `failure` before
// dereferencing them. A row that failed halfway may hold some sizes, but they are not used.
struct Row {
  Pair pair{};
  std::optional<KobDiff> standard{};
  std::optional<KobDiff> smallest{};
  std::int64_t xdelta = 0;
  std::int64_t diff_gzip = 0;
  std::string failure{};
};

struct Sites {
  KobSite sender;
  KobSite receiver;
  std::string work;  // the tools' output
};

// Returns the size of `output` in bytes. A successful exit alone is not enough: the file must
// exist as well.
std::int64_t Run(const Command& command, const std::string& output, const std::string& what) {
  RunOk(command, what);
  Expect(Exists(output), what + " wrote no " + output);
  return FileSize(output);
}

// kob MAKE of the pair with `extra` configuration; the diff is zipped and
// applied by a receiver, which must end with the new list and its time.
KobDiff MakeDiff(const PackedBench& b, const Sites& s, const Pair& pair,
                 const std::vector<std::string>& extra) {
  // Each pair goes through here twice, once per style, so the configuration, the state of the last
  // MAKE and the kept copy are all put back first. Otherwise the second MAKE would start from what
  // the first one left.
  SetExtraConfig(s.sender, extra);
  ForgetLastMake(s.sender);
  CopyFile(pair.old_list, s.sender.Kept());
  SetMTime(s.sender.Kept(), kOldTime);
  CopyFile(pair.new_list, s.sender.List());
  SetMTime(s.sender.List(), kNewTime);
  RunOk(s.sender.Kob({"MAKE"}), "kob MAKE");
  const std::string name = DiffName(DayOfYear(kNewTime));
  const std::string diff = s.sender.Path("out/" + name);
  Expect(Exists(diff), "kob MAKE left no " + diff);
  // Recognised by kob's German screen message; if that wording changes, the flag silently stays
  // false.
  KobDiff result{.complete = ReadText(s.sender.Screen()).find("Poste komplette Liste") != std::string::npos};
  const std::string archive = s.work + "/kob.zip";
  // zip updates an archive that already exists. Starting without one makes both the size and the
  // existence check speak for this run alone.
  RemoveFile(archive);
  // -j leaves out the directory path and -X the extra file attributes, so the size does not depend
  // on where the scratch directory lies.
  result.zipped =
      Run({.argv = {b.zip_tool, "-9", "-X", "-j", "-q", archive, diff}, .cwd = s.work}, archive, "zip -9 -X");

  // The receiver is put back to the old list as well, since the previous call left it with a new
  // one.
  CopyFile(pair.old_list, s.receiver.List());
  SetMTime(s.receiver.List(), kOldTime);
  CopyFile(diff, s.receiver.Path("in/" + name));
  RunOk(s.receiver.Kob(), "kob (update)");
  Expect(SameBytes(s.receiver.List(), pair.new_list) && MTime(s.receiver.List()) == kNewTime,
         "kob's receiver did not rebuild the new list from the diff" +
             std::string(extra.empty() ? "" : " with ") + (extra.empty() ? "" : extra[0]) + ":\n" +
             ReadText(s.receiver.Screen()));
  RemoveFile(s.receiver.Path("in/" + name));
  return result;
}

Row Measure(const PackedBench& b, const Sites& s, const Pair& pair) {
  Row row{.pair = pair};
  std::printf("  %s ...\n", pair.label.c_str());
  std::fflush(stdout);
  // A failure ends this pair only; the remaining pairs are still measured, and Verdicts later
  // turns the message into a failed result.
  try {
    row.standard = MakeDiff(b, s, pair, {});
    row.smallest = MakeDiff(b, s, pair, {kSmallest});
    const std::string xd = s.work + "/out.xd";
    row.xdelta = Run(
        {.argv = {b.xdelta_tool, "-e", "-9", "-f", "-s", pair.old_list, pair.new_list, xd}, .cwd = s.work},
        xd, "xdelta3 -e -9");
    const std::string gz = s.work + "/out.diff.gz";
    // gzip reads from the pipe, so its header stores no file name that would add to the size.
    row.diff_gzip = Run(ShellCommand(ShellQuote(b.diff_tool) + " " + ShellQuote(pair.old_list) + " " +
                                         ShellQuote(pair.new_list) + " | gzip -9 > " + ShellQuote(gz),
                                     s.work),
                        gz, "diff | gzip -9");
  } catch (const BenchFailure& failure) {
    row.failure = failure.what();
    std::printf("  FAILED: %s\n", failure.what());
  }
  return row;
}

std::vector<Pair> RealPairs(const PackedBench& b) {
  // The first versions file stands for the whole collection. Without it no rows are made, which
  // yields no verdicts at all rather than failed ones.
  if (b.filelists.empty() || !Exists(b.filelists + "/walnut-cpm-zfiles-versions/001.bbs")) {
    std::printf("  (the real lists are not at %s: their rows are left out)\n", b.filelists.c_str());
    return {};
  }
  const std::string versions = b.filelists + "/walnut-cpm-zfiles-versions/";
  const std::string issues = b.filelists + "/walnut-cpm-zfiles-issues/";
  return {{.label = "walnut-cpm-zfiles-versions 001 -> 002",
           .old_list = versions + "001.bbs",
           .new_list = versions + "002.bbs",
           .versions_pair = true},
          {.label = "walnut-cpm-zfiles-issues 001 -> 002",
           .old_list = issues + "001.bbs",
           .new_list = issues + "002.bbs",
           .issues_pair = true},
          {.label = "walnut-cpm-zfiles-issues 002 -> 003",
           .old_list = issues + "002.bbs",
           .new_list = issues + "003.bbs"}};
}

void PrintRows(const std::vector<Row>& rows) {
  std::printf("\n  %-40s %9s %9s %9s %10s\n", "pair", "kob+zip", "smallest", "xdelta3", "diff|gz-9");
  for (const Row& r : rows) {
    if (!r.failure.empty()) {
      std::printf("  %-40s failed: %s\n", r.pair.label.c_str(),
                  r.failure.substr(0, r.failure.find('\n')).c_str());
      continue;
    }
    std::printf("  %-40s %9lld %9lld %9lld %10lld\n", r.pair.label.c_str(),
                static_cast<long long>(r.standard->zipped), static_cast<long long>(r.smallest->zipped),
                static_cast<long long>(r.xdelta), static_cast<long long>(r.diff_gzip));
  }
}

void AddRows(const std::vector<Row>& rows, ResultTable* table) {
  for (const Row& r : rows) {
    if (!r.failure.empty()) continue;
    // Adding 512 rounds to the nearest KB: 1535 bytes give 1 KB, 1536 give 2 KB.
    const std::string size = std::to_string((FileSize(r.pair.new_list) + 512) / 1024) + " KB";
    // A measured pair fills two table rows, one per style, with the same xdelta3 size beside both.
    for (const auto& [style, d] : {std::pair{"default", r.standard}, std::pair{"smallest", r.smallest}}) {
      table->Add(TableRow{.what = r.pair.label,
                          .size = size,
                          .style = style,
                          .packed = d->zipped,
                          .xdelta = r.xdelta,
                          .complete = d->complete});
    }
  }
}

// Failed pairs get a verdict of their own and are left out of the mean and of the count, so
// `measured` can be smaller than the number of rows.
std::vector<TargetResult> Verdicts(const std::vector<Row>& rows) {
  std::vector<TargetResult> results;
  double log_sum = 0;
  int measured = 0;
  int below = 0;
  for (const Row& r : rows) {
    if (!r.failure.empty()) {
      results.push_back(Failed("packed sizes, " + r.pair.label, BenchFailure(r.failure)));
      continue;
    }
    const double ratio = static_cast<double>(r.smallest->zipped) / static_cast<double>(r.xdelta);
    // Summing logarithms gives the geometric mean, in which opposite ratios cancel out: 0.5 and 2
    // average to 1, where the arithmetic mean would be 1.25.
    log_sum += std::log(ratio);
    ++measured;
    below += r.smallest->zipped < r.diff_gzip ? 1 : 0;
    if (r.pair.versions_pair) {
      results.push_back(Check("packed: " + r.pair.label + ", default below diff|gzip -9",
                              r.standard->zipped < r.diff_gzip));
    }
    if (r.pair.issues_pair) {
      results.push_back(Check("packed: " + r.pair.label + ", smallest (" +
                                  std::to_string(r.smallest->zipped) + " bytes) below xdelta3 (" +
                                  std::to_string(r.xdelta) + ")",
                              r.smallest->zipped < r.xdelta));
    }
  }
  // With no measured pair there would be a division by zero, and the comparison 0 == 0 would pass
  // without any evidence.
  if (measured > 0) {
    results.push_back(ValueAtMost("packed: real pairs, geometric mean of smallest / xdelta3",
                                  std::exp(log_sum / measured), kSmallestXdeltaMean));
    results.push_back(Check("packed: smallest below diff|gzip -9 on " + std::to_string(below) + " of " +
                                std::to_string(measured) + " real pairs",
                            below == measured));
  }
  return results;
}

}  // namespace

std::vector<TargetResult> RunPackedSizes(const PackedBench& b, ResultTable* table) {
  std::printf("\n== Packed sizes of the real pairs: what a receiver downloads for one change ==\n");
  std::fflush(stdout);
  const Sites sites{.sender = MakeSender(b.dir + "/sender", b.kob),
                    .receiver = MakeReceiver(b.dir + "/receiver", b.kob, "in"),
                    .work = b.dir + "/work"};
  MakeDirectory(sites.work);
  std::vector<Row> rows;
  for (const Pair& p : RealPairs(b)) rows.push_back(Measure(b, sites, p));
  PrintRows(rows);
  AddRows(rows, table);
  return Verdicts(rows);
}

}  // namespace kob::bench
