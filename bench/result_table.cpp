/*
 * Formats the collected rows as one fixed-width text table on standard output, in the order they
 * were added. Numbers become text before they reach the row's printf, so that a column can show a
 * dash for a value that was not measured. Negative values carry that meaning throughout, which is
 * why a size of zero still prints as a number.
 */
#include "result_table.h"

#include <cstdio>

namespace kob::bench {
namespace {

// `format` must take exactly one double, such as "%.2fx", which turns 1.5 into "1.50x"; output
// beyond 31 characters is cut off.
std::string Fixed(double value, const char* format) {
  if (value < 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string Bytes(std::int64_t bytes, bool complete) {
  if (bytes < 0) return "-";
  return std::to_string(bytes) + (complete ? " C" : "");
}

}  // namespace

void ResultTable::Print() const {
  std::printf("\n== MAKE: time, memory and packed size ==\n");
  std::printf("  %-38s %8s %-9s %8s %8s %6s %9s %12s %10s %8s  %s\n", "pattern or pair", "size", "style",
              "t/floor", "t/twice", "cpu", "peak RSS", "kob+zip", "xdelta3", "kob/xd", "");
  for (const TableRow& r : rows_) {
    // Both sizes must be above zero, which also rules out a zero divisor: 1150 bytes against 1000
    // give 1.15x, while an unmeasured xdelta of -1 gives -1 and so a dash.
    const double ratio =
        r.packed > 0 && r.xdelta > 0 ? static_cast<double>(r.packed) / static_cast<double>(r.xdelta) : -1;
    std::printf("  %-38s %8s %-9s %8s %8s %6s %9s %12s %10s %8s  %s\n", r.what.c_str(), r.size.c_str(),
                r.style.c_str(), Fixed(r.over_floor, "%.2fx").c_str(), Fixed(r.over_twice, "%.2fx").c_str(),
                Fixed(r.cpu_share, "%.2f").c_str(), Fixed(r.rss_mb, "%.1f MB").c_str(),
                Bytes(r.packed, r.complete).c_str(), Bytes(r.xdelta, false).c_str(),
                Fixed(ratio, "%.2fx").c_str(), r.verdict.c_str());
  }
  std::printf(
      "  t/floor: kob MAKE's median time over the floor's (cat old new > /dev/null; cp new kept; sync\n"
      "  kept), measured in the same rounds. t/twice: over the floor with the list written twice (cp new\n"
      "  diff as well), the target where kob posts a diff of at least half the list. cpu: kob's median\n"
      "  CPU time in user space over the median time of the baseline its target uses (the floor written\n"
      "  twice for a diff of at least half the list, else the floor): what kob computes itself, beside\n"
      "  the baseline's reads and writes; the time target leaves 0.30 of the baseline (smallest: 0.50)\n"
      "  for it and all else kob does (the kernel counts CPU time in steps of a few ms: below 0.10 it is\n"
      "  rough). kob+zip: the diff kob wrote (PACKER unset) zipped with zip -9 -X,\n"
      "  the archive's size; C: kob posted the complete list. xdelta3: xdelta3 -e -9 -s old new, as it is.\n"
      "  Style smallest: the KOB.CFG line DIFFSTYLE=SMALLEST.\n");
}

}  // namespace kob::bench
