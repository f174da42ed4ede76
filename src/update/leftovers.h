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

class TrustedKeys;
class UnpackRecord;

// With KEEPDAYS set, erases every leftover that is older than KEEPDAYS days
// by its file time and is a regular file: each of `leftovers` (diff names)
// that did not come from an archive of this run, and each archive of
// `unpacked` that gave diffs, all of them leftovers; of a series `trusted`
// has a key for, its signature goes with it. Each with the line (log and
// screen)
//   "Entferne " + name + ": kann nicht mehr angewandt werden (KEEPDAYS=" + n + ")"
// A failing erase is a run-time error.
void EraseOldLeftovers(const frame::Settings& settings, const UnpackRecord& unpacked,
                       const std::unordered_set<std::string>& leftovers, const TrustedKeys& trusted);

// With KEEPDAYS set, erases each signature of a series `trusted` has a key
// for (QS123456.Z42, a regular file) whose file (QX123456.Z42) is not in
// INPATH in any letter case and whose own time lies more than KEEPDAYS days
// back: a file that never came, or that someone removed. Until then it may
// be the signature of a file still on its way. Without KEEPDAYS, or for a
// series without TRUST=, it is left alone. With the line (log and screen)
//   "Entferne QS123456.Z42: Signatur ohne ihre Datei (KEEPDAYS=14)"
// A failing erase is a run-time error.
void EraseOldSignatures(const frame::Settings& settings, const TrustedKeys& trusted);

}  // namespace kob::update
