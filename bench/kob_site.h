// A kob installation in a scratch directory, as a sender or a receiver: root/prog
// holds a link to the built kob beside its KOB.CFG; root/in, root/lists,
// root/out and root/log are the directories the configuration names. Packing
// is off on both sides, so that only kob itself is measured.
#pragma once

#include <string>
#include <vector>

#include "bench_util.h"

namespace kob::bench {

inline constexpr const char* kListName = "FILES.BBS";  // the list, in lists/
inline constexpr const char* kKeptName = "FILES.KOB";  // the sender's kept copy, in prog/

struct KobSite {
  std::string root;

  std::string Path(const std::string& relative) const { return root + "/" + relative; }
  std::string List() const { return Path(std::string("lists/") + kListName); }
  std::string Kept() const { return Path(std::string("prog/") + kKeptName); }
  std::string Log() const { return Path("log/kob.log"); }

  // kob with `args`, started in root; its screen goes to root/screen.txt.
  Command Kob(const std::vector<std::string>& args = {}) const;
};

// The diff the sender writes for a list dated on day `day_of_year`.
std::string DiffName(int day_of_year);

// A sender whose own list is lists/FILES.BBS, writing its diffs to out/.
KobSite MakeSender(const std::string& root, const std::string& kob);

// A receiver keeping lists/FILES.BBS, taking diffs from `in_path` (absolute,
// or relative to root).
KobSite MakeReceiver(const std::string& root, const std::string& kob, const std::string& in_path);

}  // namespace kob::bench
