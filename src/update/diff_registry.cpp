#include "update/diff_registry.h"

#include "diff/list_size.h"
#include "frame/config.h"
#include "frame/errors.h"
#include "frame/text.h"
#include "log/fatal_error.h"
#include "log/log.h"
#include "log/message_file.h"
#include "platform/file.h"

namespace kob::update {
namespace {

diff::DiffHeader ReadHeader(const std::string& path) {
  platform::File file;
  frame::CheckIo(platform::File::OpenExisting(path, platform::OpenMode::kReadWrite, &file));
  diff::HeaderBytes bytes{};
  frame::CheckIo(file.ReadExact(bytes.data(), bytes.size()));
  frame::CheckIo(file.Close());
  return diff::DecodeHeader(bytes);
}

struct ListState {
  platform::PackedTime time = 0;  // 0: no list
  std::int64_t size = 0;
};

// Time 0 stands for a list that is not there, or a Name that must not be
// used as a path. A list that is there but does not open is no missing
// list.
ListState ListStateOf(const frame::Settings& settings, const std::string& list_name) {
  if (!diff::IsPlainListName(list_name)) return {};
  const std::string path = frame::JoinPath(settings.ListPath, list_name);
  platform::File list;
  if (const int rc =
          platform::File::OpenExisting(path, platform::OpenMode::kRead, &list, platform::Links::kRefuse);
      frame::IoFailed(rc)) {
    if (platform::IsNotFound(rc)) return {};
    log::RefuseIfNotARegularFile(path, rc);
    frame::CheckIo(rc);
  }
  ListState state;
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
  return settings.MyOwn.empty() && finding == PendingFinding::kAlreadyDone &&
         diff::HasNSize(list.size, header.NSize);
}

PendingFinding ReportOne(const frame::Settings& settings, const DiffEntry& entry, PendingReport* report) {
  const std::string& diff_name = entry.name;
  const diff::DiffHeader header =
      entry.header ? *entry.header : ReadHeader(frame::JoinPath(settings.InPath, diff_name));
  const ListState list = ListStateOf(settings, header.Name);
  const PendingFinding finding = ClassifyPendingDiff(list.time, header);
  if (AppliedEarlier(settings, finding, list, header)) {
    log::LogLine(' ', diff_name + ": Diff schon bearbeitet, Rest eines abgebrochenen Laufs: wird entfernt",
                 log::Echo::kYes);
    report->applied_earlier.push_back(diff_name);
    return finding;
  }
  if (finding == PendingFinding::kNone) return finding;
  const std::string text = diff_name + FindingSuffix(finding);
  log::LogLine('?', text, log::Echo::kYes);
  if (settings.WriteMsg) log::WriteMessage(text);
  return finding;
}

}  // namespace

bool DiffRegistry::RegisterDiff(const std::string& name) {
  if (const DiffEntry* entry = Find(name)) {
    return entry->state == DiffState::kNew || entry->state == DiffState::kExamined;
  }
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
  const bool first = !entry.header;
  entry.header = header;
  entry.version = version;
  if (first && !header.IsComplete()) chain_[{header.Name, header.OTime}].push_back(it->second);
}

std::optional<std::string> DiffRegistry::NextInChain(const std::string& list_name,
                                                     platform::PackedTime time) const {
  const auto it = chain_.find({list_name, time});
  if (it == chain_.end()) return std::nullopt;
  for (const std::size_t i : it->second) {
    const DiffEntry& entry = entries_[i];
    if (entry.state == DiffState::kNew || entry.state == DiffState::kExamined) return entry.name;
  }
  return std::nullopt;
}

void DiffRegistry::Clear() {
  entries_.clear();
  index_.clear();
  chain_.clear();
}

const DiffEntry* DiffRegistry::Find(const std::string& name) const {
  const auto it = index_.find(name);
  return it == index_.end() ? nullptr : &entries_[it->second];
}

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

PendingReport ReportPendingDiffs(const frame::Settings& settings, const DiffRegistry& registry) {
  PendingReport report;
  for (const DiffEntry& entry : registry.entries()) {
    if (entry.state != DiffState::kNew && entry.state != DiffState::kExamined) continue;
    if (settings.LogOneForEach) log::OpenListLog(diff::SeriesPrefix(entry.name));
    const PendingFinding finding = ReportOne(settings, entry, &report);
    if (finding == PendingFinding::kSuperfluous || finding == PendingFinding::kAlreadyDone)
      report.done.insert(entry.name);
    if (settings.LogOneForEach) log::CloseListLog();
  }
  return report;
}

}  // namespace kob::update
