// Leftovers in INPATH: diffs that can never apply any more (applied already,
// or older than their list, which nothing changed here), and archives that
// hold nothing else. A system with an own list keeps the archives of the
// diffs it applied for its downstream; they become leftovers with the next
// run. The end-of-run report names each once (log::Leftover); with
// KEEPDAYS=n they are erased once their file time lies n days back, even
// with MYOWN.
#pragma once

#include <string>
#include <unordered_set>

namespace kob::frame {
struct Settings;
}

namespace kob::update {

class UnpackRecord;

// With KEEPDAYS set, erases every leftover that is older than KEEPDAYS days
// by its file time and is a regular file: each of `leftovers` (diff names)
// that did not come from an archive of this run, and each archive of
// `unpacked` that gave diffs, all of them leftovers. Each with the line (log
// and screen)
//   "Entferne " + name + ": kann nicht mehr angewandt werden (KEEPDAYS=" + n + ")"
// A failing erase is a run-time error.
void EraseOldLeftovers(const frame::Settings& settings, const UnpackRecord& unpacked,
                       const std::unordered_set<std::string>& leftovers);

}  // namespace kob::update
