// Sequencing of incoming diffs: which diff files an update run has taken up
// and what became of each, and the end-of-run report on those that did not
// fit their list.
//
// Diffs of one list form a series chained by file times: a change diff fits
// when the list's time equals its OTime, a complete diff when the list is
// missing or older than its NTime, and every applied diff gives the list its
// NTime. File times are packed date-times; their fields run from the year
// down to the seconds, so comparing them as unsigned numbers is chronological
// for every representable date (1980 to 2107).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "diff/diff_file.h"
#include "platform/date_time.h"
#include "platform/file.h"

namespace kob::frame {
struct Settings;
}

namespace kob::update {

enum class DiffState : std::uint8_t {
  kNew = 0,       // registered, not yet announced; a complete diff that did not fit
  kApplied = 1,   // applied in this run
  kRejected = 2,  // not usable now: bad header, wrong version, bad list name, damaged or cut
                  // body, still changing, or (with TRUST) without a good signature; not taken
                  // up again in this run
  kExamined = 3,  // change diff announced with "Untersuche: ", waiting for its list
};

struct DiffEntry {
  std::string name;  // the bare file name in INPATH
  DiffState state = DiffState::kNew;
  // The accepted header, kept from its first read in this run, and the
  // version the file had then: a file of another version is no longer the
  // one whose header this is.
  std::optional<diff::DiffHeader> header;
  platform::EntryVersion version;

  // Still to be looked at in this run: neither applied nor rejected.
  bool pending() const { return state == DiffState::kNew || state == DiffState::kExamined; }
};

// The diffs of one update run, in the order of first registration, with a
// name index so that each lookup costs the same however many diffs there
// are. Names compare exactly, letter case included.
class DiffRegistry {
 public:
  // True when `name` is due for examination: a new name (then registered in
  // state kNew) or one in state kNew or kExamined. False for kApplied and
  // kRejected, which are final within a run.
  bool RegisterDiff(const std::string& name);

  // Sets a registered diff to kExamined; no effect for an unknown name.
  void MarkExamined(const std::string& name);

  bool IsNewDiff(const std::string& name) const;
  bool IsAppliedDiff(const std::string& name) const;

  // Sets a registered diff's state; no effect for an unknown name.
  void SetDiffState(const std::string& name, DiffState state);

  // Keeps the accepted `header` of the registered diff `name`, read while
  // the file had `version`; no effect for an unknown name.
  void CacheHeader(const std::string& name, const diff::DiffHeader& header,
                   const platform::EntryVersion& version);

  // The entry of `name`, or nullptr.
  const DiffEntry* Find(const std::string& name) const;

  // The diff that follows once the list `list_name` has the time `time`: the
  // first registered change diff due for examination (kNew or kExamined)
  // whose cached header names that list and has `time` as its OTime.
  std::optional<std::string> NextInChain(const std::string& list_name, platform::PackedTime time) const;

  const std::vector<DiffEntry>& entries() const { return entries_; }
  void Clear();

 private:
  std::vector<DiffEntry> entries_;
  std::unordered_map<std::string, std::size_t> index_;
  // Change diffs by the list they name and their OTime.
  std::map<std::pair<std::string, platform::PackedTime>, std::vector<std::size_t>> chain_;
};

// Why a pending diff did not fit its list, for the end-of-run report.
enum class PendingFinding {
  kNone,           // the list lies between OTime and NTime: nothing to say
  kListMissing,    // ": Bezugsliste fehlt !"
  kOthersMissing,  // ": Andere Diffs fehlen !"
  kSuperfluous,    // ": Diff überflüssig !"
  kAlreadyDone,    // ": Diff schon bearbeitet !"
};

// The first matching row: list time 0 (missing), before OTime, after NTime,
// equal to NTime; otherwise kNone.
PendingFinding ClassifyPendingDiff(platform::PackedTime list_time, const diff::DiffHeader& header);

// The message suffix of a finding; empty for kNone.
std::string FindingSuffix(PendingFinding finding);

// What the end-of-run report found.
struct PendingReport {
  // The diffs found done with: superfluous or already processed, their list
  // as new as their NTime or newer.
  std::unordered_set<std::string> done;
  // Those of them, on a system without an own list (MYOWN), whose list has
  // their NTime and the size of their result (NSize): an earlier run applied
  // them and was stopped before its clean-up, which they are now due for.
  std::vector<std::string> applied_earlier;
  // Those of them that can never apply any more: their list is as its last
  // diff left it (ReportContext::as_left), so nothing changed it here.
  std::unordered_set<std::string> leftovers;
};

// What the report knows besides the registry.
struct ReportContext {
  // The path of the file whose time counts as the arrival of the diff
  // `name`: its archive when this run unpacked it from one. Without it, or
  // when it gives "", the diff in INPATH.
  std::function<std::string(const std::string& name)> arrival;
  // The lists still as their last diff left them, and the lists changed on
  // this system since (series_binding.h).
  std::unordered_set<std::string> as_left;
  std::unordered_set<std::string> changed_here;
};

// The time of the file at `path`, which a waiting diff (or its archive)
// arrived in, when it lies more than WAITDAYS days back; nothing while it is
// younger or cannot be looked at.
std::optional<platform::PackedTime> OverdueSince(const frame::Settings& settings, const std::string& path);

// What ends the line of a file that has waited since `since`:
//   " Wartet seit dem " + date + " (WAITDAYS=" + n + ")."
std::string WaitingSinceText(const frame::Settings& settings, platform::PackedTime since);

// The end-of-run report. For every entry in state kNew or kExamined, in
// registration order: takes the header the run accepted and cached (an
// entry without one was never taken up and is passed over), reads the time
// of its list in LISTPATH (0 when the list does not exist or its Name is
// not a plain file name), and for a finding says name + suffix:
// - a diff that waits (the list is missing, older than its OTime, or lies
//   between its OTime and NTime) and arrived more than WAITDAYS days ago
//   needs a person (log::NeedsAttention), unless its list was changed here
//   (that list is the problem, which the caller reports):
//     name + suffix + " Wartet seit dem " + date + " (WAITDAYS=" + n + ")."
//   for a list between the times
//     name + ": Diff passt nicht: " + Name + " vom " + time + " liegt
//     zwischen Alt und Neu ! Wartet seit ..."
// - a diff done with whose list is as its last diff left it is a leftover,
//   named once (log::Leftover);
// - any other finding is a log line of kind "?", echoed, and with WRITEMSG
//   in the message file; a diff between the times that has not waited long
//   gets none;
// - a diff applied earlier gets the line (kind " ", echoed)
//   name + ": Diff schon bearbeitet, Rest eines abgebrochenen Laufs: wird entfernt"
// With LOGSTYLE=ONEFOREACH each diff's lines go to its series' list log. A
// list that is there but cannot be opened is a run-time error; a list that is a FIFO or a
// symlink stops the run (log::RefuseIfNotARegularFile).
PendingReport ReportPendingDiffs(const frame::Settings& settings, const DiffRegistry& registry,
                                 const ReportContext& context = {});

}  // namespace kob::update
