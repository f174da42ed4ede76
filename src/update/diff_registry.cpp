/*
 * Keeps the diffs of a run in a vector and finds them by position through two indexes, one by name
 * and one by list name and old time. A diff is registered first, then gets its header cached,
 * which is what lets the chain lookup find the change diff that continues from a list's new time.
 * State changes go straight into the entry, so a diff applied or rejected drops out of later
 * lookups and of the report. At the end of the run, the report compares each remaining diff's
 * header with its list on disk and sorts the result into done, leftover, waiting or overdue.
 */
#include "update/diff_registry.h"

#include "diff/list_size.h"
#include "frame/config.h"
#include "frame/errors.h"
#include "frame/text.h"
#include "log/attention.h"
#include "log/fatal_error.h"
#include "log/log.h"
#include "log/message_file.h"
#include "platform/file.h"
#include "update/header_check.h"
#include "update/list_directory.h"

namespace kob::update {
namespace {

// The list's state; time 0 stands for a list that is not there, or a Name
// that must not be used as a path. A list that is there but does not open
// is no missing list.
ListState ListStateOf(const frame::Settings& settings, const std::string& list_name) {
  if (!diff::IsPlainListName(list_name)) return {};
  const std::string path = frame::JoinPath(settings.ListPath, list_name);
  platform::File list;
  if (const int rc =
          platform::File::OpenExisting(path, platform::OpenMode::kRead, &list, platform::Links::kRefuse);
      frame::IoFailed(rc)) {
    if (platform::IsNotFound(rc)) return {};
    // A symlink or special file has to stop the run here, before the general check turns the same
    // error number into an ordinary run-time error.
    log::RefuseIfNotARegularFile(path, rc);
    frame::CheckIo(rc);
  }
  ListState state;
  // Time and size come from the same open file, so they belong together even if the path is
  // renamed over meanwhile.
  frame::CheckIo(list.GetTime(&state.time));
  frame::CheckIo(list.Size(&state.size));
  frame::CheckIo(list.Close());
  return state;
}

// True when the diff's result is its list as it is: an earlier run applied
// it and was stopped before its clean-up. On a system with an own list,
// applied diffs stay in INPATH by design, and such a diff is just done.
bool AppliedEarlier(const frame::Settings& settings, PendingFinding finding, const ListState& list,
                    const diff::DiffHeader& header) {
  // An equal time alone does not prove that this diff made the list, so the size must match NSize
  // too.
  return settings.MyOwn.empty() && finding == PendingFinding::kAlreadyDone &&
         diff::HasNSize(list.size, header.NSize);
}

void SayFinding(const frame::Settings& settings, const std::string& text) {
  log::LogLine('?', text, log::Echo::kYes);
  if (settings.WriteMsg) log::WriteMessage(text);
}

// True exactly when the list's time is at or past the diff's NTime.
bool IsDoneWith(PendingFinding finding) {
  return finding == PendingFinding::kSuperfluous || finding == PendingFinding::kAlreadyDone;
}

std::string WaitingText(const frame::Settings& settings, const std::string& diff_name,
                        const diff::DiffHeader& header, PendingFinding finding, const ListState& list,
                        platform::PackedTime since) {
  // kNone has an empty suffix, so a list between the two times needs its own wording, which shows
  // the time the list has.
  const std::string what = finding == PendingFinding::kNone
                               ? diff_name + ": Diff passt nicht: " + header.Name + " vom " +
                                     DateTimeText(list.time) + " liegt zwischen Alt und Neu !"
                               : diff_name + FindingSuffix(finding);
  return what + WaitingSinceText(settings, since);
}

PendingFinding ReportOne(const frame::Settings& settings, const DiffEntry& entry,
                         const ReportContext& context, PendingReport* report) {
  const std::string& diff_name = entry.name;
  const diff::DiffHeader& header = *entry.header;
  const std::string diff_path = frame::JoinPath(settings.InPath, diff_name);
  const ListState list = ListStateOf(settings, header.Name);
  const PendingFinding finding = ClassifyPendingDiff(list.time, header);
  // This test comes before IsDoneWith, which would also catch kAlreadyDone and report it as an
  // ordinary finding. The finding is still returned, so the diff is counted in the report's done
  // set as well as in applied_earlier.
  if (AppliedEarlier(settings, finding, list, header)) {
    log::LogLine(' ', diff_name + ": Diff schon bearbeitet, Rest eines abgebrochenen Laufs: wird entfernt",
                 log::Echo::kYes);
    report->applied_earlier.push_back(diff_name);
    return finding;
  }
  const std::string text = diff_name + FindingSuffix(finding);
  if (IsDoneWith(finding)) {
    if (context.as_left.count(header.Name) == 0) {
      SayFinding(settings, text);
    } else {
      report->leftovers.insert(diff_name);
      log::Leftover(log::FileVersionKey(diff_path), text);
    }
    return finding;
  }
  // For a list changed here the overdue test is skipped, and a missing list or missing
  // predecessors still get the plain line below.
  if (context.changed_here.count(header.Name) == 0) {
    // The callback may be unset, and calling an empty std::function throws.
    std::string arrival = context.arrival ? context.arrival(diff_name) : "";
    if (arrival.empty()) arrival = diff_path;
    if (const std::optional<platform::PackedTime> since = OverdueSince(settings, arrival)) {
      log::NeedsAttention(log::FileProblemKey(arrival, diff_name + " wartet"),
                          WaitingText(settings, diff_name, header, finding, list, *since));
      return finding;
    }
  }
  if (finding != PendingFinding::kNone) SayFinding(settings, text);
  return finding;
}

}  // namespace

std::optional<platform::PackedTime> OverdueSince(const frame::Settings& settings, const std::string& path) {
  platform::PackedTime time = 0;
  if (frame::IoFailed(platform::GetFileTime(path, &time))) return std::nullopt;
  constexpr std::int64_t kSecondsPerDay = 86400;
  // With WaitDays 7 the limit is 604800 seconds before now; a file exactly at the limit is not yet
  // overdue.
  if (time >= platform::PackedLocalTimeFromNow(-kSecondsPerDay * settings.WaitDays)) return std::nullopt;
  return time;
}

std::string WaitingSinceText(const frame::Settings& settings, platform::PackedTime since) {
  return " Wartet seit dem " + frame::DateText(platform::UnpackDateTime(since)) +
         " (WAITDAYS=" + std::to_string(settings.WaitDays) + ").";
}

bool DiffRegistry::RegisterDiff(const std::string& name) {
  if (const DiffEntry* entry = Find(name)) {
    return entry->pending();
  }
  // The position is taken before the entry is appended, so size() is the index the new entry will
  // get.
  index_.emplace(name, entries_.size());
  entries_.push_back({name, DiffState::kNew, std::nullopt, {}});
  return true;
}

void DiffRegistry::MarkExamined(const std::string& name) { SetDiffState(name, DiffState::kExamined); }

bool DiffRegistry::IsNewDiff(const std::string& name) const {
  const DiffEntry* entry = Find(name);
  return entry != nullptr && entry->state == DiffState::kNew;
}

bool DiffRegistry::IsAppliedDiff(const std::string& name) const {
  const DiffEntry* entry = Find(name);
  return entry != nullptr && entry->state == DiffState::kApplied;
}

void DiffRegistry::SetDiffState(const std::string& name, DiffState state) {
  if (const auto it = index_.find(name); it != index_.end()) entries_[it->second].state = state;
}

void DiffRegistry::CacheHeader(const std::string& name, const diff::DiffHeader& header,
                               const platform::EntryVersion& version) {
  const auto it = index_.find(name);
  if (it == index_.end()) return;
  DiffEntry& entry = entries_[it->second];
  // Only the first caching adds the diff to the chain; a repeated call replaces header and version
  // without listing the position twice. Complete diffs stay out, since they do not depend on an
  // old time.
  const bool first = !entry.header;
  entry.header = header;
  entry.version = version;
  if (first && !header.IsComplete()) chain_[{header.Name, header.OTime}].push_back(it->second);
}

std::optional<std::string> DiffRegistry::NextInChain(const std::string& list_name,
                                                     platform::PackedTime time) const {
  const auto it = chain_.find({list_name, time});
  if (it == chain_.end()) return std::nullopt;
  // Candidates come in the order their headers were first cached. Applied and rejected ones stay
  // in the vector and are passed over here.
  for (const std::size_t i : it->second) {
    const DiffEntry& entry = entries_[i];
    if (entry.pending()) return entry.name;
  }
  return std::nullopt;
}

// Both indexes hold positions in entries_, so all three must be emptied together.
void DiffRegistry::Clear() {
  entries_.clear();
  index_.clear();
  chain_.clear();
}

// The pointer goes into the vector: registering another diff may move the entries and Clear
// destroys them, so it must not be kept across either.
const DiffEntry* DiffRegistry::Find(const std::string& name) const {
  const auto it = index_.find(name);
  return it == index_.end() ? nullptr : &entries_[it->second];
}

// With OTime 100 and NTime 200, a list time of 50 gives kOthersMissing, 100 to 199 kNone, 200
// kAlreadyDone and 201 kSuperfluous. Zero is tested first because it would otherwise count as
// older than a change diff's OTime. A complete diff has OTime 0, so it never gives kOthersMissing.
PendingFinding ClassifyPendingDiff(platform::PackedTime list_time, const diff::DiffHeader& header) {
  if (list_time == 0) return PendingFinding::kListMissing;
  if (list_time < header.OTime) return PendingFinding::kOthersMissing;
  if (list_time > header.NTime) return PendingFinding::kSuperfluous;
  if (list_time == header.NTime) return PendingFinding::kAlreadyDone;
  return PendingFinding::kNone;
}

std::string FindingSuffix(PendingFinding finding) {
  switch (finding) {
    case PendingFinding::kListMissing:
      return ": Bezugsliste fehlt !";
    case PendingFinding::kOthersMissing:
      return ": Andere Diffs fehlen !";
    case PendingFinding::kSuperfluous:
      return ": Diff überflüssig !";
    case PendingFinding::kAlreadyDone:
      return ": Diff schon bearbeitet !";
    case PendingFinding::kNone:
      break;
  }
  return "";
}

PendingReport ReportPendingDiffs(const frame::Settings& settings, const DiffRegistry& registry,
                                 const ReportContext& context) {
  PendingReport report;
  for (const DiffEntry& entry : registry.entries()) {
    // A diff due for examination has the header the run accepted; one
    // without was never taken up and has nothing to report.
    if (!entry.pending() || !entry.header) continue;
    // The list log is opened before ReportOne and closed after it, so that the lines of one diff
    // do not end up in the log of the next one's series.
    if (settings.LogOneForEach) log::OpenListLog(diff::SeriesPrefix(entry.name));
    if (IsDoneWith(ReportOne(settings, entry, context, &report))) report.done.insert(entry.name);
    if (settings.LogOneForEach) log::CloseListLog();
  }
  return report;
}

}  // namespace kob::update
