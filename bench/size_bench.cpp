/*
 * Times kob's MAKE and update on generated list pairs against plain copies and other tools, and
 * turns the medians, peak memory and diff sizes into table rows and targets. Each pattern writes a
 * new pair of lists, runs both diff styles beside their baselines, and has a receiver rebuild the
 * list from each diff before a row is added. The scattered pattern goes on to packing and update
 * runs. Contenders share files in one data directory, so their resets restore what a run has
 * changed, and results are picked by their position in the contender list.
 */
#include "size_bench.h"

#include <cstdio>

#include "kob_site.h"
#include "list_pairs.h"

namespace kob::bench {
namespace {

// The kept copy is a day older than the list, so MAKE writes a change diff.
const std::time_t kOldTime = UtcSeconds(2025, 3, 10, 8, 0, 0);
// The date also names the diff: 11 March is day 70 of 2025, and the sender and receiver sides both
// build the file name from this constant. The receiver's list must end with exactly this time.
const std::time_t kNewTime = UtcSeconds(2025, 3, 11, 9, 30, 0);

struct Paths {
  std::string data{};  // the lists and the baselines' files
  std::string old_list{};
  std::string new_list{};  // the version the senders post
  std::string diff_out{};  // GNU diff's output, which GNU patch applies
  std::string kob_diff{};  // kob's change diff, kept for the update side
};

// Built once per call of RunSizeBench and reused by all patterns and rounds; a site therefore
// holds whatever the last run left until a reset or a copy replaces it.
struct Sites {
  KobSite by_default;
  KobSite smallest;  // with DIFFSTYLE=SMALLEST
  KobSite receiver;
};

std::string MegabytesOf(std::int64_t bytes) { return std::to_string(bytes >> 20) + " MB"; }

// Not a target, but what cp of the list costs when its copy is made the way
// kob replaces a file: written beside the old version, flushed to the disk
// and renamed over it. The difference to cp is the price of a list that
// survives a crash.
Contender DurableCopy(const Paths& p) {
  const std::string replaced = p.data + "/durable.lst";
  Contender c{.name = "durable floor (info)",
              .command = ShellCommand("cp " + ShellQuote(p.old_list) +
                                          " durable.new && sync durable.new && mv durable.new durable.lst",
                                      p.data)};
  // Puts an old version where the rename will land, so that mv replaces a file as kob does instead
  // of creating one.
  c.reset = [p, replaced] { CopyFile(p.old_list, replaced); };
  return c;
}

std::string OutDiff(const KobSite& sender) { return sender.Path("out/" + DiffName(DayOfYear(kNewTime))); }

Contender KobMake(const std::string& name, const KobSite& sender, const Paths& p) {
  const std::string diff = OutDiff(sender);
  Contender c{.name = name, .command = sender.Kob({"MAKE"})};
  // A finished run leaves the new list as the kept copy. Putting the old version back, dated a day
  // earlier, gives each round the same change to find.
  c.reset = [sender, p] {
    ForgetLastMake(sender);
    CopyFile(p.old_list, sender.Kept());
    SetMTime(sender.Kept(), kOldTime);
  };
  // Looks only at existence and size, which is cheap; MeasurePattern compares the kept copy byte
  // for byte once all rounds are over.
  c.check = [sender, p, diff] {
    Expect(Exists(diff), "kob MAKE left no " + diff + ":\n" + ReadText(sender.Screen()));
    Expect(FileSize(sender.Kept()) == FileSize(p.new_list), "kob MAKE did not back the list up");
  };
  return c;
}

// The floor of MAKE: both versions read, the new one copied into the kept
// copy (which holds the old version, as kob's does) and flushed.
Contender Floor(const Paths& p) {
  // The command's relative names old.lst and kept.lst resolve in p.data, its working directory, so
  // they are p.old_list and this path. TwoCopyFloor uses the same kept.lst, and each of the two
  // restores the old version in its own reset.
  const std::string kept = p.data + "/kept.lst";
  Contender c{.name = "floor (cat; cp; sync)",
              .command = ShellCommand("cat old.lst " + ShellQuote(p.new_list) + " > /dev/null; cp " +
                                          ShellQuote(p.new_list) + " kept.lst; sync kept.lst",
                                      p.data)};
  c.reset = [p, kept] { CopyFile(p.old_list, kept); };
  return c;
}

// Where a diff as large as the list goes out, MAKE writes the list twice:
// not a target, but the least such a run must do.
Contender TwoCopyFloor(const Paths& p) {
  const std::string kept = p.data + "/kept.lst";
  const std::string diff = p.data + "/diff.lst";
  Contender c{.name = "floor, list written twice",
              .command = ShellCommand("cat old.lst " + ShellQuote(p.new_list) + " > /dev/null; cp " +
                                          ShellQuote(p.new_list) + " kept.lst; cp " + ShellQuote(p.new_list) +
                                          " diff.lst; sync kept.lst diff.lst",
                                      p.data)};
  c.reset = [p, kept, diff] {
    CopyFile(p.old_list, kept);
    RemoveFile(diff);
  };
  return c;
}

Contender GnuDiff(const SizeBench& b, const Paths& p) {
  Contender c{
      .name = "GNU diff",
      .command = {.argv = {b.diff_tool, p.old_list, p.new_list}, .cwd = p.data, .out_path = p.diff_out}};
  c.reset = [p] { RemoveFile(p.diff_out); };
  c.expected_exit = 1;  // the lists differ
  return c;
}

Contender KobUpdate(const KobSite& receiver, const Paths& p) {
  const std::string incoming = receiver.Path("in/" + DiffName(DayOfYear(kNewTime)));
  Contender c{.name = "kob (update)", .command = receiver.Kob()};
  // A run uses up its input: the diff leaves in/ once applied and the list is no longer the old
  // one, so both are put back, along with the old time.
  c.reset = [receiver, p, incoming] {
    CopyFile(p.old_list, receiver.List());
    SetMTime(receiver.List(), kOldTime);
    CopyFile(p.kob_diff, incoming);
  };
  c.check = [receiver, p, incoming] {
    Expect(!Exists(incoming), "kob did not apply " + incoming + ":\n" + ReadText(receiver.Screen()));
    Expect(FileSize(receiver.List()) == FileSize(p.new_list) && MTime(receiver.List()) == kNewTime,
           "kob's updated list differs from the new list in size or time");
  };
  return c;
}

void MeasureUpdate(const SizeBench& b, const std::string& tag, const KobSite& receiver, const Paths& p,
                   std::vector<TargetResult>* targets) {
  const std::string copy = p.data + "/cp.lst";
  const std::string patched = p.data + "/patched.lst";
  Contender cp{.name = "cp of the list", .command = {.argv = {"/bin/cp", p.old_list, copy}, .cwd = p.data}};
  cp.reset = [copy] { RemoveFile(copy); };
  Contender patch{
      .name = "GNU patch",
      .command = {.argv = {b.patch_tool, "-s", "-o", patched, p.old_list, p.diff_out}, .cwd = p.data}};
  patch.reset = [patched] { RemoveFile(patched); };
  std::printf("Update of the scattered pattern, %d runs each\n", b.runs);
  std::fflush(stdout);
  // The order fixes the indexes below: 0 kob, 1 cp, 2 GNU patch, 3 the durable copy. The two byte
  // comparisons that follow look at what the last round left behind.
  const std::vector<Measured> m = RunInterleaved({KobUpdate(receiver, p), cp, patch, DurableCopy(p)}, b.runs);
  Expect(SameBytes(receiver.List(), p.new_list), "kob's updated list is not the new list");
  Expect(SameBytes(patched, p.new_list), "GNU patch's result is not the new list");
  PrintTimes(m);
  targets->push_back(RatioAtMost(tag + " update: kob / cp", m[0], m[1], kUpdateCpLimit));
  targets->push_back(RatioBelow(tag + " update: kob / patch", m[0], m[2], 1.0));
  targets->push_back(RssBelow(tag + " update: kob", m[0], kUpdateRssLimitMb));
  PrintRatio(tag + " update: kob / durable", m[0], m[3]);
}

// A sender that posts the complete list, with PACKER=ZIP and without: the
// difference is the packing and the test of the archive. Beside them the
// two steps by hand: zip of kob's diff, and what the archive test does
// (the archive copied into a directory of its own, unzip there, the diff
// compared byte for byte).
Contender CompleteMake(const std::string& name, const KobSite& sender) {
  Contender c{.name = name, .command = sender.Kob({"MAKE"})};
  // With no kept copy there is no old version to compare with, so MAKE posts the complete list.
  // The file has to go before every round because a run writes it again.
  c.reset = [sender] {
    ForgetLastMake(sender);
    RemoveFile(sender.Kept());
  };
  return c;
}

void MeasurePacking(const SizeBench& b, const std::string& tag, const Paths& p,
                    std::vector<TargetResult>* targets) {
  const KobSite packing = MakeSender(b.dir + "/packing", b.kob, ZipPacker());
  const KobSite plain = MakeSender(b.dir + "/plain", b.kob);
  for (const KobSite* site : {&packing, &plain}) {
    CopyFile(p.new_list, site->List());
    SetMTime(site->List(), kNewTime);
  }
  const std::string diff_name = DiffName(DayOfYear(kNewTime));
  const std::string archive_name = ZipName(DayOfYear(kNewTime));
  const Contender packed = CompleteMake("kob MAKE, PACKER=ZIP", packing);
  const Contender unpacked = CompleteMake("kob MAKE, unpacked", plain);
  // One run of each before the timing yields the diff and the archive that the two steps by hand
  // take as input.
  for (const Contender* c : {&packed, &unpacked}) {
    c->reset();
    RunOk(c->command, c->name);
  }
  const std::string diff = p.data + "/" + diff_name;
  const std::string archive = p.data + "/" + archive_name;
  CopyFile(plain.Path("out/" + diff_name), diff);
  CopyFile(packing.Path("out/" + archive_name), archive);
  Contender zip{.name = "zip of the diff",
                .command = ShellCommand("zip -j -q packed.zip " + ShellQuote(diff), p.data)};
  // zip updates an archive that already exists, so the old one must go for every run to do the
  // same work.
  zip.reset = [p] { RemoveFile(p.data + "/packed.zip"); };
  // No reset is set, since the command clears t itself and that removal is timed with it. -j makes
  // unzip drop stored paths, so the diff lands in t under its plain name for cmp. Through the &&
  // chain a failing step, a differing byte included, becomes the command's exit code.
  Contender test{.name = "archive test by hand",
                 .command = ShellCommand("rm -rf t && mkdir t && cp " + archive_name +
                                             " t/ && cd t && unzip -o -qq -j " + archive_name +
                                             " && cmp -s " + diff_name + " " + ShellQuote(diff),
                                         p.data)};
  std::printf("Packing the complete list (%lld bytes of diff), %d runs each\n",
              static_cast<long long>(FileSize(diff)), b.runs);
  std::fflush(stdout);
  const std::vector<Measured> m = RunInterleaved({packed, unpacked, zip, test}, b.runs);
  PrintTimes(m);
  PrintRatio(tag + " pack: kob MAKE packed / unpacked", m[0], m[1]);
  targets->push_back(RatioAtMost(tag + " pack: archive test / zip", m[3], m[2], kArchiveTestZipLimit));
  // The sum of the three medians stands for the steps done separately: with 1.0 s unpacked, 2.0 s
  // zip and 0.5 s test it is 3.5 s, and a packed MAKE of 4.2 s gives 1.2.
  const double steps = m[1].MedianSeconds() + m[2].MedianSeconds() + m[3].MedianSeconds();
  targets->push_back(ValueAtMost(tag + " pack: kob MAKE packed / (unpacked + zip + test)",
                                 m[0].MedianSeconds() / steps, kPackedMakeStepsLimit));
}

// A receiver rebuilds the new list and its time from the diff at `diff`.
void ExpectApplied(const KobSite& receiver, const Paths& p, const std::string& diff) {
  const std::string incoming = receiver.Path("in/" + DiffName(DayOfYear(kNewTime)));
  // The receiver may still hold the list of an earlier style or pattern, so it goes back to the
  // old version and time first.
  CopyFile(p.old_list, receiver.List());
  SetMTime(receiver.List(), kOldTime);
  CopyFile(diff, incoming);
  RunOk(receiver.Kob(), "kob (update)");
  Expect(SameBytes(receiver.List(), p.new_list) && MTime(receiver.List()) == kNewTime,
         "kob's receiver did not rebuild the new list from " + diff + ":\n" + ReadText(receiver.Screen()));
}

std::int64_t Zipped(const SizeBench& b, const std::string& diff, const std::string& work) {
  const std::string archive = work + "/kob.zip";
  // Without this, zip would add to the archive of the previous call: default.diff and
  // smallest.diff have different names, so both would count in the second size.
  RemoveFile(archive);
  RunOk({.argv = {b.zip_tool, "-9", "-X", "-j", "-q", archive, diff}, .cwd = work}, "zip -9 -X");
  return FileSize(archive);
}

std::int64_t Xdelta(const SizeBench& b, const Paths& p) {
  if (b.xdelta_tool.empty()) return -1;
  const std::string out = p.data + "/out.xd";
  RunOk({.argv = {b.xdelta_tool, "-e", "-9", "-f", "-s", p.old_list, p.new_list, out}, .cwd = p.data},
        "xdelta3 -e -9");
  return FileSize(out);
}

// The row of one style, and its targets. `twice` is the floor with the list
// written twice, where it was measured: a diff of at least half the list
// is held to it instead of the floor.
void AddStyle(const SizeBench& b, const std::string& pattern, const std::string& style, const Measured& kob,
              const Measured& floor, const Measured* twice, const std::string& diff, std::int64_t xdelta,
              const Paths& p, ResultTable* table, std::vector<TargetResult>* targets) {
  const bool smallest = style == "smallest";
  const std::string tag = MegabytesOf(b.list_bytes) + " " + pattern + " " + style;
  // Compares with the nominal list size, not the file's: at a share of one half, a 100 MB list is
  // held to the second baseline from a 50 MB diff on. Patterns without that baseline pass null and
  // stay with the plain floor.
  const bool written_twice = twice != nullptr && static_cast<double>(FileSize(diff)) >=
                                                     kWrittenTwiceShare * static_cast<double>(b.list_bytes);
  TableRow row{.what = pattern,
               .size = MegabytesOf(b.list_bytes),
               .style = style,
               .over_floor = kob.MedianSeconds() / floor.MedianSeconds(),
               .over_twice = twice != nullptr ? kob.MedianSeconds() / twice->MedianSeconds() : -1,
               .cpu_share = kob.MedianUserSeconds() / (written_twice ? *twice : floor).MedianSeconds(),
               .rss_mb = static_cast<double>(kob.PeakRssKb()) / 1024.0,
               .packed = Zipped(b, diff, p.data),
               .xdelta = xdelta,
               .complete = !IsChangeDiff(diff)};
  const double time_limit = smallest ? kSmallestFloorLimit : kMakeFloorLimit;
  const double rss_limit = smallest ? kSmallestRssLimitMb : kMakeRssLimitMb;
  // Lists above kTimedUpToBytes get no time target, though their ratios still stand in the row;
  // the memory target below applies at every size.
  if (b.list_bytes <= kTimedUpToBytes && written_twice) {
    targets->push_back(
        RatioAtMost(tag + " MAKE (diff as large as the list): kob / floor with the list written twice", kob,
                    *twice, time_limit));
    if (!targets->back().pass) row.verdict += "time (list written twice) ";
  } else if (b.list_bytes <= kTimedUpToBytes) {
    targets->push_back(RatioAtMost(tag + " MAKE: kob / floor", kob, floor, time_limit));
    if (!targets->back().pass) row.verdict += "time ";
  }
  targets->push_back(RssBelow(tag + " MAKE: kob", kob, rss_limit));
  if (!targets->back().pass) row.verdict += "RSS";
  // The parts add up to a text such as "missed: time RSS"; a row with nothing missed keeps an
  // empty verdict.
  if (!row.verdict.empty()) row.verdict = "missed: " + row.verdict;
  table->Add(row);
}

void MeasurePattern(const SizeBench& b, Pattern pattern, const Sites& s, const Paths& p, ResultTable* table,
                    std::vector<TargetResult>* targets) {
  const std::string tag = MegabytesOf(b.list_bytes) + " " + PatternName(pattern);
  const ListPairStats stats = WriteListPair(
      {.pattern = pattern, .target_bytes = b.list_bytes, .seed = b.seed}, p.old_list, p.new_list);
  SetMTime(p.old_list, kOldTime);
  for (const KobSite* sender : {&s.by_default, &s.smallest}) {
    CopyFile(p.new_list, sender->List());
    SetMTime(sender->List(), kNewTime);
  }
  std::printf("\n== %s: %s ==\nMAKE, %d runs each\n", tag.c_str(), Describe(stats).c_str(), b.runs);
  std::fflush(stdout);
  const bool scattered = pattern == Pattern::kScattered;
  const bool rewritten = pattern == Pattern::kRewrite || pattern == Pattern::kChanged;
  // Indexes 0 to 2 are the same for every pattern: default, smallest, floor. Index 3 is GNU diff
  // for scattered and the second floor for rewritten pairs; no pattern is both, so the two never
  // compete for it.
  std::vector<Contender> contenders = {KobMake("kob MAKE", s.by_default, p),
                                       KobMake("kob MAKE (SMALLEST)", s.smallest, p), Floor(p)};
  if (scattered) contenders.push_back(GnuDiff(b, p));
  if (rewritten) contenders.push_back(TwoCopyFloor(p));
  const std::vector<Measured> make = RunInterleaved(contenders, b.runs);
  PrintTimes(make);
  const std::string by_default = p.data + "/default.diff";
  const std::string smallest = p.data + "/smallest.diff";
  // Checks and copies what the last round left before any row is built, so the sizes reported
  // further down belong to diffs that rebuilt the new list. Both senders name their diff alike,
  // hence the two separate copies.
  for (const auto& [sender, copy] :
       {std::pair{&s.by_default, by_default}, std::pair{&s.smallest, smallest}}) {
    Expect(SameBytes(sender->Kept(), p.new_list), "kob MAKE's kept copy is not the new list");
    CopyFile(OutDiff(*sender), copy);
    ExpectApplied(s.receiver, p, copy);
  }
  const std::int64_t xdelta = Xdelta(b, p);
  std::printf("  kob posted %s of %lld bytes (SMALLEST: %s of %lld bytes)",
              IsChangeDiff(by_default) ? "a change diff" : "the complete list",
              static_cast<long long>(FileSize(by_default)),
              IsChangeDiff(smallest) ? "a change diff" : "the complete list",
              static_cast<long long>(FileSize(smallest)));
  if (scattered) std::printf(", GNU diff's output %lld bytes", static_cast<long long>(FileSize(p.diff_out)));
  std::printf("\n");
  // Points into `make`, which is const and lives to the end of the function; null tells AddStyle
  // that there is no second floor.
  const Measured* twice = rewritten ? &make[3] : nullptr;
  if (rewritten) PrintRatio(tag + " MAKE: floor with the list written twice / floor", make[3], make[2]);
  AddStyle(b, PatternName(pattern), "default", make[0], make[2], twice, by_default, xdelta, p, table,
           targets);
  AddStyle(b, PatternName(pattern), "smallest", make[1], make[2], twice, smallest, xdelta, p, table, targets);
  // The other patterns end here: below, make[3] is read as GNU diff's time, which exists for
  // scattered alone.
  if (!scattered) return;
  targets->push_back(Check(tag + " MAKE: a change diff", IsChangeDiff(by_default)));
  targets->push_back(RatioBelow(tag + " MAKE: kob / diff", make[0], make[3], 1.0));
  CopyFile(by_default, p.kob_diff);
  MeasurePacking(b, MegabytesOf(b.list_bytes), p, targets);
  MeasureUpdate(b, tag, s.receiver, p, targets);
}

}  // namespace

std::vector<TargetResult> RunSizeBench(const SizeBench& b, ResultTable* table) {
  const Sites sites{.by_default = MakeSender(b.dir + "/sender", b.kob),
                    .smallest = MakeSender(b.dir + "/smallest", b.kob, {"DIFFSTYLE=SMALLEST"}),
                    .receiver = MakeReceiver(b.dir + "/receiver", b.kob, "in")};
  Paths p{.data = b.dir + "/data"};
  MakeDirectory(p.data);
  p.old_list = p.data + "/old.lst";
  p.new_list = p.data + "/new.lst";
  p.diff_out = p.data + "/lists.diff";
  p.kob_diff = p.data + "/" + DiffName(DayOfYear(kNewTime));
  std::vector<TargetResult> targets;
  for (Pattern pattern : b.patterns) {
    // A BenchFailure ends just its own pattern: targets already added stay, a failed verdict joins
    // them, and the next pattern starts by writing its own lists. Other exceptions leave the
    // function.
    try {
      MeasurePattern(b, pattern, sites, p, table, &targets);
    } catch (const BenchFailure& failure) {
      targets.push_back(Failed(MegabytesOf(b.list_bytes) + " " + PatternName(pattern), failure));
    }
  }
  return targets;
}

}  // namespace kob::bench
