/*
 * Measures how the time of one update run grows with the number of diffs it has to leave waiting.
 * A sender builds one chain of daily diffs with real MAKE runs, and the chain is copied into a
 * folder per series, each under its own address and list name. Every measured run then refills the
 * receiver's INPATH and lists from that pool, so the runs do not depend on each other. The
 * directory and the lists are compared before and after, and the times of the first and last
 * counts give the growth verdict.
 */
#include "waiting_bench.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <set>

#include "kob_site.h"
#include "list_gen.h"

namespace kob::bench {
namespace {

// Each series is one list: version 0 on day 1 (the receiver has it), its
// first change diff (day 2) lost, the diffs of days 3 to 252 waiting.
constexpr int kPerSeries = 250;
// Starting at 3 leaves day 2 out of every pool folder, so no later diff finds the list version it
// builds on.
constexpr int kFirstWaitingDay = 3;
constexpr int kLastDay = kFirstWaitingDay + kPerSeries - 1;
// These days arrive packed: QX<addr>.Z50 holds QX<addr>.050, while
// QX<addr>.150 and QX<addr>.250 wait unpacked beside it.
constexpr int kFirstPackedDay = 50;
// Days 50 to 55, so each series puts 244 plain diffs and 6 archives into INPATH, still 250
// entries.
constexpr int kPackedDays = 6;

// Noon UTC of the given day, with day 1 being 1 January 2025; day 252 falls on 9 September.
std::time_t DayTime(int day) { return UtcSeconds(2025, 1, 1, 12, 0, 0) + (day - 1) * 86400; }

std::string Address(int series) { return std::to_string(200000 + series); }

// Series 0 gives LIST01.BBS, 10 characters, which fits the 12 bytes of the header field.
std::string ListName(int series) {
  char name[16];
  std::snprintf(name, sizeof name, "LIST%02d.BBS", series + 1);
  return name;
}

std::string Name(int series, const char* extension_format, int day) {
  char extension[8];
  std::snprintf(extension, sizeof extension, extension_format, day);
  return "QX" + Address(series) + "." + extension;
}

bool Packed(int day) { return day >= kFirstPackedDay && day < kFirstPackedDay + kPackedDays; }

// The diff header's list name: a length byte and 12 bytes at offset 10.
void SetListName(const std::string& path, const std::string& list) {
  std::string bytes = ReadText(path);
  Expect(bytes.size() >= 41 && list.size() <= 12, "no diff header in " + path);
  bytes[10] = static_cast<char>(list.size());
  // Padding with zero bytes to exactly 12 overwrites the whole old name and keeps every later
  // header field and the body at its offset.
  bytes.replace(11, 12, list + std::string(12 - list.size(), '\0'));
  WriteText(path, bytes);
}

struct Pool {
  std::string dir{};       // one folder per series, holding its INPATH entries
  std::string version0{};  // the receivers' lists
};

// One real series made by kob MAKE, copied for every series under its own
// ADRESSE and list name.
Pool MakePool(const WaitingBench& b, int series_count) {
  const KobSite sender = MakeSender(b.dir + "/sender", b.kob);
  LineSource source(b.seed);
  std::vector<std::string> lines = MakeList(&source, 16 << 10);
  Pool pool{.dir = b.dir + "/pool", .version0 = b.dir + "/version0.lst"};
  for (int day = 1; day <= kLastDay; ++day) {
    // Day 1 stays unedited because it is the version the receivers hold.
    if (day > 1) EditList(&lines, &source, 2 + static_cast<int>(source.Pick(4)));
    WriteList(lines, sender.List());
    SetMTime(sender.List(), DayTime(day));
    RunOk(sender.Kob({"MAKE"}), "kob MAKE of day " + std::to_string(day));
    if (day == 1) {
      CopyFile(sender.List(), pool.version0);
      SetMTime(pool.version0, DayTime(1));
    }
  }
  for (int s = 0; s < series_count; ++s) {
    const std::string folder = pool.dir + "/" + std::to_string(s);
    MakeDirectory(folder);
    for (int day = kFirstWaitingDay; day <= kLastDay; ++day) {
      const std::string diff = folder + "/" + Name(s, "%03d", day);
      CopyFile(sender.Path("out/" + DiffName(day)), diff);
      // The name is patched before zipping, so the archived diffs carry their series' list name
      // too.
      SetListName(diff, ListName(s));
      if (!Packed(day)) continue;
      // Only the last two digits survive: day 50 becomes Z50, the same digits as the plain diffs
      // .150 and .250.
      const std::string archive = folder + "/" + Name(s, "Z%02d", day % 100);
      RunOk({.argv = {b.zip_tool, "-j", "-q", archive, diff}, .cwd = folder}, "zip");
      // The packed day must exist only inside its archive.
      RemoveFile(diff);
    }
  }
  return pool;
}

// A set makes the comparison independent of the order in which the directory is read.
std::set<std::string> Entries(const std::string& dir) {
  const std::vector<std::string> names = ReaddirOrder(dir);
  return {names.begin(), names.end()};
}

struct Waited {
  double seconds = 0;
  bool unchanged = false;  // INPATH and the lists as they were before the run
};

// Fills INPATH with the entries of the first `count` / kPerSeries series,
// gives the receiver their lists, and times one update run.
Waited RunWith(const Pool& pool, const KobSite& receiver, int count) {
  // The count must be a multiple of 250: 1000 gives 4 series and 24 archives.
  const int series = count / kPerSeries;
  RemoveTree(receiver.Path("in"));
  MakeDirectory(receiver.Path("in"));
  RemoveFile(receiver.Log());
  for (int s = 0; s < series; ++s) {
    CopyFile(pool.version0, receiver.List(ListName(s)));
    SetMTime(receiver.List(ListName(s)), DayTime(1));
    const std::string folder = pool.dir + "/" + std::to_string(s);
    for (const std::string& name : ReaddirOrder(folder))
      CopyFile(folder + "/" + name, receiver.Path("in/" + name));
  }
  const std::set<std::string> before = Entries(receiver.Path("in"));
  // Flushes the copies just made, so that their disk writes do not fall into the timed run.
  sync();
  const Sample sample =
      RunOk(receiver.Kob(), "kob (update) with " + std::to_string(count) + " waiting diffs");
  const std::set<std::string> after = Entries(receiver.Path("in"));
  std::size_t kept = 0;
  // Counts the old names still present; whatever else is in the directory afterwards is printed as
  // other entries.
  for (const std::string& name : before) kept += after.count(name);
  bool lists_kept = true;
  for (int s = 0; s < series; ++s) {
    lists_kept = lists_kept && MTime(receiver.List(ListName(s))) == DayTime(1) &&
                 SameBytes(receiver.List(ListName(s)), pool.version0);
  }
  std::printf(
      "  %5d waiting (%d series, %d archives): %.3f s, %.3f ms per diff, peak RSS %s; %zu of %zu kept, "
      "%zu other entries left%s\n",
      count, series, series * kPackedDays, sample.seconds, sample.seconds * 1000.0 / count,
      Megabytes(sample.max_rss_kb).c_str(), kept, before.size(), after.size() - kept,
      lists_kept ? "" : "; a list changed");
  std::fflush(stdout);
  // Equality of the sets catches lost as well as added names, but it compares names only, not the
  // contents of the INPATH files.
  return {.seconds = sample.seconds, .unchanged = after == before && lists_kept};
}

}  // namespace

std::vector<TargetResult> RunWaitingBench(const WaitingBench& b) {
  // The pool is built once for the largest count, and smaller counts use its first series. The
  // list of counts must not be empty.
  const int most = *std::max_element(b.counts.begin(), b.counts.end());
  std::printf(
      "\n== Waiting diffs: one update run with %d to %d diffs in INPATH that wait for a lost one ==\n",
      b.counts.front(), most);
  std::printf("  %d diffs per series (ADRESSE and list), days %d to %d; days %d to %d as ZIP archives\n",
              kPerSeries, kFirstWaitingDay, kLastDay, kFirstPackedDay, kFirstPackedDay + kPackedDays - 1);
  std::fflush(stdout);
  const Pool pool = MakePool(b, most / kPerSeries);
  const KobSite receiver = MakeReceiver(b.dir + "/receiver", b.kob, "in", Unpackers::kZip);
  std::vector<TargetResult> results;
  std::vector<double> seconds;
  int changed_runs = 0;
  for (int count : b.counts) {
    const Waited waited = RunWith(pool, receiver, count);
    seconds.push_back(waited.seconds);
    if (!waited.unchanged) ++changed_runs;
  }
  results.push_back(Check("waiting diffs: INPATH and the lists unchanged after " +
                              std::to_string(b.counts.size()) + " runs (" + std::to_string(changed_runs) +
                              " changed)",
                          changed_runs == 0));
  // With 1000 and 8000 this is 8, so the last run may take up to 10 times as long as the first.
  // The counts between are printed but do not enter the ratio.
  const double linear = static_cast<double>(b.counts.back()) / b.counts.front();
  results.push_back(ValueAtMost(
      "waiting " + std::to_string(b.counts.back()) + "/" + std::to_string(b.counts.front()) + ": time ratio",
      seconds.back() / seconds.front(), 1.25 * linear));
  return results;
}

}  // namespace kob::bench
