/*
 * Times MAKE on a colliding pair of lists and on a pair of the same shape, each with and without
 * the preloaded key. Both pairs are written once and shared by the two styles, while each style
 * gets a sender of its own. A contender's reset puts the sender back to its state before MAKE, and
 * the measured times then become two ratios per style.
 */
#include "collide_bench.h"

#include <cstdio>

#include "kob_site.h"
#include "list_pairs.h"

namespace kob::bench {
namespace {

const std::time_t kOldTime = UtcSeconds(2025, 6, 2, 8, 0, 0);
const std::time_t kNewTime = UtcSeconds(2025, 6, 3, 9, 30, 0);

struct Lists {
  std::string old_list;
  std::string new_list;
};

Contender Make(const std::string& name, const KobSite& sender, const Lists& lists, const std::string& shim) {
  Contender c{.name = name, .command = sender.Kob({"MAKE"})};
  if (!shim.empty()) c.command.env.push_back("LD_PRELOAD=" + shim);
  // Captures copies, so the reset does not depend on the caller's objects staying alive.
  c.reset = [sender, lists] {
    ForgetLastMake(sender);
    CopyFile(lists.old_list, sender.Kept());
    // Set after the copy, which would otherwise leave the current time on the file. The fixed
    // times keep the new list a day later than the kept one in every run.
    SetMTime(sender.Kept(), kOldTime);
    CopyFile(lists.new_list, sender.List());
    SetMTime(sender.List(), kNewTime);
  };
  return c;
}

}  // namespace

std::vector<TargetResult> RunCollideBench(const CollideBench& b) {
  std::printf("\n== Colliding lines: %d lines of 16 bytes in each list, %d runs each ==\n", b.lines, b.runs);
  std::fflush(stdout);
  const Lists colliding{b.dir + "/colliding.old", b.dir + "/colliding.new"};
  const Lists shaped{b.dir + "/shaped.old", b.dir + "/shaped.new"};
  WriteCollidingPair(true, b.lines, b.seed, colliding.old_list, colliding.new_list);
  WriteCollidingPair(false, b.lines, b.seed, shaped.old_list, shaped.new_list);
  std::vector<TargetResult> targets;
  for (const char* style : {"default", "smallest"}) {
    const bool smallest = std::string(style) == "smallest";
    const std::vector<std::string> extra =
        smallest ? std::vector<std::string>{"DIFFSTYLE=SMALLEST"} : std::vector<std::string>{};
    const KobSite sender = MakeSender(b.dir + "/sender-" + style, b.kob, extra);
    const std::vector<Measured> m =
        RunInterleaved({Make("colliding, random key", sender, colliding, ""),
                        Make("same shape, random key", sender, shaped, ""),
                        Make("colliding, the old key", sender, colliding, b.fixed_key),
                        Make("same shape, the old key", sender, shaped, b.fixed_key)},
                       b.runs);
    std::printf("  %s style\n", style);
    PrintTimes(m);
    // The indexes follow the order of the contenders above: 0 and 1 use the random key, 2 and 3
    // the old one. With a limit of 3.0, 1.2 s against 0.5 s gives 2.4 and meets the target.
    targets.push_back(
        RatioAtMost(std::string("colliding / same shape, random key, ") + style, m[0], m[1], kCollideLimit));
    targets.push_back(
        RatioAtMost(std::string("colliding / same shape, the old key, ") + style, m[2], m[3], kCollideLimit));
  }
  return targets;
}

}  // namespace kob::bench
