#include "size_bench.h"

#include <cstdio>

#include "kob_site.h"
#include "list_gen.h"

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

void Expect(bool condition, const std::string& what) {
  if (!condition) Die(what);
}

// Not a target, but what the floor costs when its copy is made the way kob
// replaces a file: written beside the old version, flushed to the disk and
// renamed over it. The difference to the plain floor is the price of a list
// that survives a crash.
Contender DurableFloor(const std::string& script_head, const std::string& from, const Paths& p) {
  const std::string replaced = p.data + "/durable.lst";
  Contender c{.name = "durable floor (info)",
              .command = ShellCommand(script_head + "cp " + ShellQuote(from) +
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
    const std::string screen = ReadText(sender.Path("screen.txt"));
    Expect(screen.find("Erstelle Diff-File") != std::string::npos,
           "kob MAKE did not write a change diff:\n" + screen);
    Expect(Exists(diff), "kob MAKE left no " + diff);
    Expect(FileSize(sender.Kept()) == FileSize(p.new_list), "kob MAKE did not back the list up");
  };
  return c;
}

std::vector<Measured> MeasureMake(const SizeBench& b, const KobSite& sender, const Paths& p) {
  Contender floor{.name = "floor (cat old new; cp)",
                  .command = ShellCommand("cat old.lst " + ShellQuote(p.new_list) + " > /dev/null; cp " +
                                              ShellQuote(p.new_list) + " copy.lst",
                                          p.data)};
  floor.reset = [p] { RemoveFile(p.data + "/copy.lst"); };
  Contender diff{
      .name = "GNU diff",
      .command = {.argv = {b.diff_tool, p.old_list, p.new_list}, .cwd = p.data, .out_path = p.diff_out}};
  diff.reset = [p] { RemoveFile(p.diff_out); };
  diff.expected_exit = 1;  // the lists differ
  const Contender durable =
      DurableFloor("cat old.lst " + ShellQuote(p.new_list) + " > /dev/null; ", p.new_list, p);
  std::vector<Measured> m = RunInterleaved({KobMake(sender, p), floor, diff, durable}, b.runs);
  CopyFile(sender.Path("out/" + DiffName(DayOfYear(kNewTime))), p.kob_diff);
  return m;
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
    Expect(!Exists(incoming),
           "kob did not apply " + incoming + ":\n" + ReadText(receiver.Path("screen.txt")));
    Expect(FileSize(receiver.List()) == FileSize(p.new_list) && MTime(receiver.List()) == kNewTime,
           "kob's updated list differs from the new list in size or time");
  };
  return c;
}

std::vector<Measured> MeasureUpdate(const SizeBench& b, const KobSite& receiver, const Paths& p) {
  const std::string copy = p.data + "/cp.lst";
  const std::string patched = p.data + "/patched.lst";
  Contender cp{.name = "cp of the list", .command = {.argv = {"/bin/cp", p.old_list, copy}, .cwd = p.data}};
  cp.reset = [copy] { RemoveFile(copy); };
  Contender patch{
      .name = "GNU patch",
      .command = {.argv = {b.patch_tool, "-s", "-o", patched, p.old_list, p.diff_out}, .cwd = p.data}};
  patch.reset = [patched] { RemoveFile(patched); };
  std::vector<Measured> m =
      RunInterleaved({KobUpdate(receiver, p), cp, patch, DurableFloor("", p.old_list, p)}, b.runs);
  Expect(SameBytes(receiver.List(), p.new_list), "kob's updated list is not the new list");
  Expect(SameBytes(patched, p.new_list), "GNU patch's result is not the new list");
  return m;
}

void PrintLists(const std::string& tag, const ListPairStats& s) {
  std::printf(
      "\n== %s list: %lld lines, old %.1f MB, new %.1f MB; %lld changed, %lld inserted, "
      "%lld deleted ==\n",
      tag.c_str(), static_cast<long long>(s.old_lines), static_cast<double>(s.old_bytes) / 1048576.0,
      static_cast<double>(s.new_bytes) / 1048576.0, static_cast<long long>(s.edited),
      static_cast<long long>(s.inserted), static_cast<long long>(s.deleted));
}

}  // namespace

std::vector<TargetResult> RunSizeBench(const SizeBench& b) {
  const std::string tag = std::to_string(b.list_bytes / (1024 * 1024)) + " MB";
  const KobSite sender = MakeSender(b.dir + "/sender", b.kob);
  const KobSite receiver = MakeReceiver(b.dir + "/receiver", b.kob, "in");
  Paths p{.data = b.dir + "/data"};
  MakeDirectory(p.data);
  p.old_list = p.data + "/old.lst";
  p.new_list = sender.List();
  p.diff_out = p.data + "/lists.diff";
  p.kob_diff = p.data + "/" + DiffName(DayOfYear(kNewTime));
  const ListPairStats stats = WriteListPair(b.seed, b.list_bytes, b.change_rate, p.old_list, p.new_list);
  SetMTime(p.old_list, kOldTime);
  SetMTime(p.new_list, kNewTime);
  PrintLists(tag, stats);

  std::vector<TargetResult> targets;
  std::printf("MAKE, %d runs each\n", b.runs);
  std::fflush(stdout);
  const std::vector<Measured> make = MeasureMake(b, sender, p);
  std::printf("  kob's change diff %lld bytes, GNU diff's output %lld bytes\n",
              static_cast<long long>(FileSize(p.kob_diff)), static_cast<long long>(FileSize(p.diff_out)));
  PrintTimes(make);
  targets.push_back(RatioAtMost(tag + " MAKE: kob / floor", make[0], make[1], 2.0));
  targets.push_back(RatioBelow(tag + " MAKE: kob / diff", make[0], make[2], 1.0));
  targets.push_back(RssBelow(tag + " MAKE: kob", make[0], 16));
  PrintRatio(tag + " MAKE: kob / durable", make[0], make[3]);

  std::printf("Update, %d runs each\n", b.runs);
  std::fflush(stdout);
  const std::vector<Measured> update = MeasureUpdate(b, receiver, p);
  PrintTimes(update);
  targets.push_back(RatioAtMost(tag + " update: kob / cp", update[0], update[1], 2.0));
  targets.push_back(RatioBelow(tag + " update: kob / patch", update[0], update[2], 1.0));
  targets.push_back(RssBelow(tag + " update: kob", update[0], 16));
  PrintRatio(tag + " update: kob / durable", update[0], update[3]);
  return targets;
}

}  // namespace kob::bench
