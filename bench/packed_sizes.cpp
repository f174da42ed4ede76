/*
 * Takes pairs of old and new lists one at a time through a kob sender, a kob receiver and two
 * rival tool chains, and compares the sizes in a table and in verdicts. All pairs share one
 * sender, one receiver and one work directory, so they must run one after another, and MakeDiff
 * clears what the run before it left. Measure keeps the text of a failure in the pair's Row, so
 * that the pairs after it still run. PrintTable and Verdicts test that text first, because a
 * failed row may lack its sizes.
 */
#include "packed_sizes.h"

#include <cstdio>
#include <optional>

#include "kob_site.h"
#include "list_pairs.h"

namespace kob::bench {
namespace {

// The old time goes on the sender's kept copy and the receiver's list, the new time on the
// sender's list. The new time also names the diff: 21 May is day 141 of 2025. Since all pairs use
// these times, they all use the same diff name.
const std::time_t kOldTime = UtcSeconds(2025, 5, 20, 8, 0, 0);
const std::time_t kNewTime = UtcSeconds(2025, 5, 21, 9, 30, 0);
const char* const kSmallest = "DIFFSTYLE=SMALLEST";

// The flags choose the targets in Verdicts and do not exclude each other: the versions pair is
// real as well. A pair with none of them is a generated pattern without a target.
struct Pair {
  std::string label;
  std::string old_list;
  std::string new_list;
  bool versions_pair = false;  // the real pair with the repeating separator
  bool big = false;            // the large generated pair
  bool real = false;           // a pair of real lists
};

// zipped is the size of the zip archive, not of the diff inside it.
struct KobDiff {
  std::int64_t zipped = 0;
  bool complete = false;  // kob posted the complete list
};

// An empty failure means that both diffs and both tool sizes are filled in. After a failure the
// row holds what was measured before it, for example standard without smallest.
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

// Returns the size of the file the command wrote. An output of an earlier pair would satisfy the
// existence test, so callers remove the old file or let the command overwrite it.
std::int64_t Run(const Command& command, const std::string& output, const std::string& what) {
  RunOk(command, what);
  Expect(Exists(output), what + " wrote no " + output);
  return FileSize(output);
}

// kob MAKE of the pair with `extra` configuration; the diff is zipped and
// applied by a receiver, which must end with the new list and its time.
KobDiff MakeDiff(const PackedBench& b, const Sites& s, const Pair& pair,
                 const std::vector<std::string>& extra) {
  // Called for an empty `extra` too, because the run before it on this shared sender may have
  // asked for DIFFSTYLE=SMALLEST.
  SetExtraConfig(s.sender, extra);
  // With out/ emptied, a diff found there below must come from this MAKE, although every run uses
  // the same name.
  RemoveFile(s.sender.Path("prog/KOB.DAT"));
  RemoveTree(s.sender.Path("out"));
  MakeDirectory(s.sender.Path("out"));
  CopyFile(pair.old_list, s.sender.Kept());
  // The time is set after the copy, since writing the file changes it.
  SetMTime(s.sender.Kept(), kOldTime);
  CopyFile(pair.new_list, s.sender.List());
  SetMTime(s.sender.List(), kNewTime);
  RunOk(s.sender.Kob({"MAKE"}), "kob MAKE");
  const std::string name = DiffName(DayOfYear(kNewTime));
  const std::string diff = s.sender.Path("out/" + name);
  Expect(Exists(diff), "kob MAKE left no " + diff);
  // A complete list is posted under the same name as a change diff, so kob's message on the screen
  // tells them apart.
  KobDiff result{.complete = ReadText(s.sender.Screen()).find("Poste komplette Liste") != std::string::npos};
  const std::string archive = s.work + "/kob.zip";
  // zip updates an archive that exists instead of starting afresh, so the last one goes first. The
  // option -j leaves the directory path out of the archive, where its length would add to the
  // size.
  RemoveFile(archive);
  result.zipped =
      Run({.argv = {b.zip_tool, "-9", "-j", "-q", archive, diff}, .cwd = s.work}, archive, "zip -9");

  CopyFile(pair.old_list, s.receiver.List());
  SetMTime(s.receiver.List(), kOldTime);
  CopyFile(diff, s.receiver.Path("in/" + name));
  RunOk(s.receiver.Kob(), "kob (update)");
  Expect(SameBytes(s.receiver.List(), pair.new_list) && MTime(s.receiver.List()) == kNewTime,
         "kob's receiver did not rebuild the new list from the diff" +
             std::string(extra.empty() ? "" : " with ") + (extra.empty() ? "" : extra[0]) + ":\n" +
             ReadText(s.receiver.Screen()));
  // The next run delivers its diff under this same name.
  RemoveFile(s.receiver.Path("in/" + name));
  return result;
}

Row Measure(const PackedBench& b, const Sites& s, const Pair& pair) {
  Row row{.pair = pair};
  std::printf("  %s ...\n", pair.label.c_str());
  std::fflush(stdout);
  try {
    // The default diff is made first, so its size stays in the row when the smallest one fails.
    row.standard = MakeDiff(b, s, pair, {});
    row.smallest = MakeDiff(b, s, pair, {kSmallest});
    const std::string xd = s.work + "/out.xd";
    // Here -s names the old list as the source, and -f lets xdelta3 overwrite the output of the
    // pair before.
    row.xdelta = Run(
        {.argv = {b.xdelta_tool, "-e", "-9", "-f", "-s", pair.old_list, pair.new_list, xd}, .cwd = s.work},
        xd, "xdelta3 -e -9");
    const std::string gz = s.work + "/out.diff.gz";
    // A pipeline ends with the status of its last command, gzip, so the 1 that diff returns for
    // differing lists does not fail the run.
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

// Writes the files of all pairs before any is measured, so each pattern and line end needs its own
// stem. The shift by 20 turns bytes into whole megabytes: 10 << 20 gives "10 MB ".
std::vector<Pair> GeneratedPairs(const PackedBench& b, const std::string& data) {
  std::vector<Pair> pairs;
  const std::string mb = std::to_string(b.pattern_bytes >> 20) + " MB ";
  for (const char* line_end : {"\r\n", "\n"}) {
    const std::string ends = line_end[0] == '\r' ? "CR LF" : "LF";
    for (Pattern pattern : AllPatterns()) {
      const std::string stem = data + "/" + PatternName(pattern) + (line_end[0] == '\r' ? "-crlf" : "-lf");
      Pair pair{.label = "generated " + mb + PatternName(pattern) + ", " + ends,
                .old_list = stem + ".old",
                .new_list = stem + ".new"};
      WriteListPair(
          {.pattern = pattern, .target_bytes = b.pattern_bytes, .seed = b.seed, .line_end = line_end},
          pair.old_list, pair.new_list);
      pairs.push_back(pair);
    }
  }
  if (b.big_bytes > 0) {
    Pair pair{.label = "generated " + std::to_string(b.big_bytes >> 20) + " MB, 0.1% scattered edits",
              .old_list = data + "/big.old",
              .new_list = data + "/big.new",
              .big = true};
    // The seed differs by one from that of the patterns, which include a scattered pair too.
    WriteListPair({.pattern = Pattern::kScattered, .target_bytes = b.big_bytes, .seed = b.seed + 1},
                  pair.old_list, pair.new_list);
    pairs.push_back(pair);
  }
  return pairs;
}

// Only the first list of the versions pair is looked for; without it all three real pairs are left
// out.
std::vector<Pair> RealPairs(const PackedBench& b) {
  if (b.filelists.empty() || !Exists(b.filelists + "/walnut-cpm-zfiles-versions/001.bbs")) {
    std::printf("  (the real lists are not at %s: their rows are left out)\n", b.filelists.c_str());
    return {};
  }
  const std::string versions = b.filelists + "/walnut-cpm-zfiles-versions/";
  const std::string issues = b.filelists + "/walnut-cpm-zfiles-issues/";
  return {{.label = "walnut-cpm-zfiles-versions 001 -> 002",
           .old_list = versions + "001.bbs",
           .new_list = versions + "002.bbs",
           .versions_pair = true,
           .real = true},
          {.label = "walnut-cpm-zfiles-issues 001 -> 002",
           .old_list = issues + "001.bbs",
           .new_list = issues + "002.bbs",
           .real = true},
          {.label = "walnut-cpm-zfiles-issues 002 -> 003",
           .old_list = issues + "002.bbs",
           .new_list = issues + "003.bbs",
           .real = true}};
}

// A complete list of 12345 bytes shows as "12345 C", a missing size as "-".
std::string Size(const std::optional<KobDiff>& d) {
  if (!d) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%lld%s", static_cast<long long>(d->zipped), d->complete ? " C" : "");
  return text;
}

// 5500 bytes against 5000 give "1.10x"; the test for zero guards the division.
std::string Ratio(const std::optional<KobDiff>& d, std::int64_t xdelta) {
  if (!d || xdelta <= 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.2fx", static_cast<double>(d->zipped) / static_cast<double>(xdelta));
  return text;
}

// Equal sizes count as "no", as in Verdicts.
const char* Below(const std::optional<KobDiff>& d, std::int64_t diff_gzip) {
  if (!d || diff_gzip <= 0) return "-";
  return d->zipped < diff_gzip ? "yes" : "no";
}

void PrintTable(const std::vector<Row>& rows) {
  std::printf("\n  %-44s %11s %11s %9s %10s %7s %7s %6s %6s\n", "pair", "kob+zip", "smallest", "xdelta3",
              "diff|gz-9", "kob/xd", "sml/xd", "kob<dg", "sml<dg");
  for (const Row& r : rows) {
    if (!r.failure.empty()) {
      // Only the first line of the failure fits the table, as the text may hold a whole screen.
      // Without a line break find returns npos and substr takes everything.
      std::printf("  %-44s failed: %s\n", r.pair.label.c_str(),
                  r.failure.substr(0, r.failure.find('\n')).c_str());
      continue;
    }
    std::printf("  %-44s %11s %11s %9lld %10lld %7s %7s %6s %6s\n", r.pair.label.c_str(),
                Size(r.standard).c_str(), Size(r.smallest).c_str(), static_cast<long long>(r.xdelta),
                static_cast<long long>(r.diff_gzip), Ratio(r.standard, r.xdelta).c_str(),
                Ratio(r.smallest, r.xdelta).c_str(), Below(r.standard, r.diff_gzip),
                Below(r.smallest, r.diff_gzip));
  }
  std::printf(
      "  Bytes a receiver downloads. kob+zip: kob's diff (PACKER unset) zipped with zip -9, the archive's "
      "size;\n"
      "  smallest: the same with the KOB.CFG line %s; C: kob posted the complete list. xdelta3: the\n"
      "  output of xdelta3 -e -9 -s old new as it is (not zipped: it compresses itself). diff|gz-9: GNU "
      "diff's\n"
      "  normal output through gzip -9. kob/xd, sml/xd: kob's size over xdelta3's; kob<dg, sml<dg: below\n"
      "  diff|gzip -9.\n",
      kSmallest);
}

std::vector<TargetResult> Verdicts(const std::vector<Row>& rows) {
  std::vector<TargetResult> results;
  // The target is over the rows of the real pairs and the large generated
  // pair; the generated patterns are shown beside them.
  int rows_below = 0;
  // A failed row enters neither pair of counters. It has a failed verdict of its own, so the
  // summary can still read 3 of 3 when a fourth pair failed.
  int rows_measured = 0;
  int patterns_below = 0;
  int patterns_measured = 0;
  for (const Row& r : rows) {
    if (!r.failure.empty()) {
      results.push_back(Failed("packed sizes, " + r.pair.label, BenchFailure(r.failure)));
      continue;
    }
    // Reading smallest without a test relies on the check of failure above.
    const bool below = r.smallest->zipped < r.diff_gzip;
    if (r.pair.real || r.pair.big) {
      ++rows_measured;
      rows_below += below ? 1 : 0;
    } else {
      ++patterns_measured;
      patterns_below += below ? 1 : 0;
    }
    const double xd = static_cast<double>(r.xdelta);
    if (r.pair.versions_pair) {
      results.push_back(Check("packed: " + r.pair.label + ", default below diff|gzip -9",
                              r.standard->zipped < r.diff_gzip));
    }
    if (r.pair.versions_pair || r.pair.big) {
      results.push_back(ValueAtMost("packed: " + r.pair.label + ", smallest / xdelta3",
                                    static_cast<double>(r.smallest->zipped) / xd, kSmallestXdeltaLimit));
    }
  }
  if (rows_measured > 0) {
    // One row that is not below fails this target. With no real or large row measured there is no
    // such verdict at all.
    results.push_back(Check("packed: smallest below diff|gzip -9 on " + std::to_string(rows_below) + " of " +
                                std::to_string(rows_measured) + " real and large pairs",
                            rows_below == rows_measured));
  }
  if (patterns_measured > 0) {
    std::printf("  packed: smallest below diff|gzip -9 on %d of %d generated patterns (no target)\n",
                patterns_below, patterns_measured);
  }
  return results;
}

}  // namespace

std::vector<TargetResult> RunPackedSizes(const PackedBench& b) {
  std::printf("\n== Packed sizes: what a receiver downloads for one change ==\n");
  std::fflush(stdout);
  const Sites sites{.sender = MakeSender(b.dir + "/sender", b.kob),
                    .receiver = MakeReceiver(b.dir + "/receiver", b.kob, "in"),
                    .work = b.dir + "/work"};
  MakeDirectory(sites.work);
  const std::string data = b.dir + "/data";
  MakeDirectory(data);
  // The real pairs come first, and the table keeps this order.
  std::vector<Pair> pairs = RealPairs(b);
  for (const Pair& p : GeneratedPairs(b, data)) pairs.push_back(p);
  std::vector<Row> rows;
  for (const Pair& p : pairs) rows.push_back(Measure(b, sites, p));
  PrintTable(rows);
  return Verdicts(rows);
}

}  // namespace kob::bench
