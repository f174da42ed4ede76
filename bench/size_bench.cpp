#include "size_bench.h"

#include <cstdio>

#include "kob_site.h"
#include "list_pairs.h"

namespace kob::bench {
namespace {

// The kept copy is a day older than the list, so MAKE writes a change diff.
const std::time_t kOldTime = UtcSeconds(2025, 3, 10, 8, 0, 0);
const std::time_t kNewTime = UtcSeconds(2025, 3, 11, 9, 30, 0);

struct Paths {
  std::string data{};  // the lists and the baselines' files
  std::string old_list{};
  std::string new_list{};  // the sender's own list
  std::string diff_out{};  // GNU diff's output, which GNU patch applies
  std::string kob_diff{};  // kob's change diff, kept for the update side
};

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
  c.reset = [p, replaced] { CopyFile(p.old_list, replaced); };
  return c;
}

Contender KobMake(const KobSite& sender, const Paths& p) {
  const std::string diff = sender.Path("out/" + DiffName(DayOfYear(kNewTime)));
  Contender c{.name = "kob MAKE", .command = sender.Kob({"MAKE"})};
  c.reset = [sender, p] {
    RemoveFile(sender.Path("prog/KOB.DAT"));
    RemoveTree(sender.Path("out"));
    MakeDirectory(sender.Path("out"));
    CopyFile(p.old_list, sender.Kept());
    SetMTime(sender.Kept(), kOldTime);
  };
  c.check = [sender, p, diff] {
    Expect(Exists(diff), "kob MAKE left no " + diff + ":\n" + ReadText(sender.Screen()));
    Expect(FileSize(sender.Kept()) == FileSize(p.new_list), "kob MAKE did not back the list up");
  };
  return c;
}

// The floor of MAKE: both versions read, the new one copied into the kept
// copy (which holds the old version, as kob's does) and flushed.
Contender Floor(const Paths& p) {
  const std::string kept = p.data + "/kept.lst";
  Contender c{.name = "floor (cat; cp; sync)",
              .command = ShellCommand("cat old.lst " + ShellQuote(p.new_list) + " > /dev/null; cp " +
                                          ShellQuote(p.new_list) + " kept.lst; sync kept.lst",
                                      p.data)};
  c.reset = [p, kept] { CopyFile(p.old_list, kept); };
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
  c.reset = [sender] {
    RemoveFile(sender.Path("prog/KOB.DAT"));
    RemoveFile(sender.Kept());
    RemoveTree(sender.Path("out"));
    MakeDirectory(sender.Path("out"));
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
  zip.reset = [p] { RemoveFile(p.data + "/packed.zip"); };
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
  const double steps = m[1].MedianSeconds() + m[2].MedianSeconds() + m[3].MedianSeconds();
  targets->push_back(ValueAtMost(tag + " pack: kob MAKE packed / (unpacked + zip + test)",
                                 m[0].MedianSeconds() / steps, kPackedMakeStepsLimit));
}

void MeasurePattern(const SizeBench& b, Pattern pattern, const KobSite& sender, const KobSite& receiver,
                    const Paths& p, std::vector<TargetResult>* targets) {
  const std::string tag = std::to_string(b.list_bytes / (1024 * 1024)) + " MB " + PatternName(pattern);
  const ListPairStats stats = WriteListPair(
      {.pattern = pattern, .target_bytes = b.list_bytes, .seed = b.seed}, p.old_list, p.new_list);
  SetMTime(p.old_list, kOldTime);
  SetMTime(p.new_list, kNewTime);
  std::printf("\n== %s: %s ==\nMAKE, %d runs each\n", tag.c_str(), Describe(stats).c_str(), b.runs);
  std::fflush(stdout);
  const bool scattered = pattern == Pattern::kScattered;
  std::vector<Contender> contenders = {KobMake(sender, p), Floor(p)};
  if (scattered) contenders.push_back(GnuDiff(b, p));
  const std::vector<Measured> make = RunInterleaved(contenders, b.runs);
  Expect(SameBytes(sender.Kept(), p.new_list), "kob MAKE's kept copy is not the new list");
  CopyFile(sender.Path("out/" + DiffName(DayOfYear(kNewTime))), p.kob_diff);
  const bool change_diff = IsChangeDiff(p.kob_diff);
  std::printf("  kob posted %s of %lld bytes", change_diff ? "a change diff" : "the complete list",
              static_cast<long long>(FileSize(p.kob_diff)));
  if (scattered) std::printf(", GNU diff's output %lld bytes", static_cast<long long>(FileSize(p.diff_out)));
  std::printf("\n");
  PrintTimes(make);
  targets->push_back(RatioAtMost(tag + " MAKE: kob / floor", make[0], make[1], kMakeFloorLimit));
  targets->push_back(RssBelow(tag + " MAKE: kob", make[0], kMakeRssLimitMb));
  if (!scattered) return;
  targets->push_back(Check(tag + " MAKE: a change diff", change_diff));
  targets->push_back(RatioBelow(tag + " MAKE: kob / diff", make[0], make[2], 1.0));
  MeasurePacking(b, std::to_string(b.list_bytes / (1024 * 1024)) + " MB", p, targets);
  MeasureUpdate(b, tag, receiver, p, targets);
}

}  // namespace

std::vector<TargetResult> RunSizeBench(const SizeBench& b) {
  const KobSite sender = MakeSender(b.dir + "/sender", b.kob);
  const KobSite receiver = MakeReceiver(b.dir + "/receiver", b.kob, "in");
  Paths p{.data = b.dir + "/data"};
  MakeDirectory(p.data);
  p.old_list = p.data + "/old.lst";
  p.new_list = sender.List();
  p.diff_out = p.data + "/lists.diff";
  p.kob_diff = p.data + "/" + DiffName(DayOfYear(kNewTime));
  std::vector<TargetResult> targets;
  for (Pattern pattern : AllPatterns()) {
    try {
      MeasurePattern(b, pattern, sender, receiver, p, &targets);
    } catch (const BenchFailure& failure) {
      targets.push_back(
          Failed(std::to_string(b.list_bytes / (1024 * 1024)) + " MB " + PatternName(pattern), failure));
    }
  }
  return targets;
}

}  // namespace kob::bench
