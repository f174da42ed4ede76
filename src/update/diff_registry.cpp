/*
 * Keeps the diffs of an update run in a vector and reports at the end on those still waiting. A
 * name index and a chain map both hold positions in that vector, so entries are only appended, or
 * dropped all together by Clear. A diff has to be registered before its state or header can be
 * stored, and storing a change diff's header is what makes NextInChain able to find it. The report
 * takes each list's time afresh from disk and compares it with the header's OTime and NTime.
 */
#include "update/diff_registry.h"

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

// 0 stands for a list that is not there, or a Name that must not be used as
// a path. A list that is there but does not open is no missing list.
platform::PackedTime ListTime(const frame::Settings& settings, const std::string& list_name) {
  // Checked before the name is joined to ListPath, so a Name out of a diff cannot lead to a file
  // elsewhere.
  if (!diff::IsPlainListName(list_name)) return 0;
  platform::File list;
  if (const int rc = platform::File::OpenExisting(frame::JoinPath(settings.ListPath, list_name),
                                                  platform::OpenMode::kReadWrite, &list);
      frame::IoFailed(rc)) {
    if (platform::IsNotFound(rc)) return 0;
    log::RefuseIfNotARegularFile(frame::JoinPath(settings.ListPath, list_name), rc);
    frame::CheckIo(rc);
  }
  platform::PackedTime time = 0;
  frame::CheckIo(list.GetTime(&time));
  frame::CheckIo(list.Close());
  return time;
}

PendingFinding ReportOne(const frame::Settings& settings, const DiffEntry& entry) {
  const std::string& diff_name = entry.name;
  // The file in InPath is opened only when no header was cached for this entry.
  const diff::DiffHeader header =
      entry.header ? *entry.header : ReadHeader(frame::JoinPath(settings.InPath, diff_name));
  const PendingFinding finding = ClassifyPendingDiff(ListTime(settings, header.Name), header);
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
  // The size before the append is the position the new entry gets, so this line must come before
  // push_back.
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
  // Looked up with find, because operator[] would insert an unknown name with position 0 and the
  // first diff's state would be overwritten.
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
  // Only the first caching adds the position, so a header stored again does not list the diff
  // twice. Complete diffs stay out because they do not wait for a particular list time.
  if (first && !header.IsComplete()) chain_[{header.Name, header.OTime}].push_back(it->second);
}

std::optional<std::string> DiffRegistry::NextInChain(const std::string& list_name,
                                                     platform::PackedTime time) const {
  const auto it = chain_.find({list_name, time});
  if (it == chain_.end()) return std::nullopt;
  for (const std::size_t i : it->second) {
    const DiffEntry& entry = entries_[i];
    // Applied and rejected diffs keep their place in chain_, so the state has to be tested here.
    if (entry.state == DiffState::kNew || entry.state == DiffState::kExamined) return entry.name;
  }
  return std::nullopt;
}

void DiffRegistry::Clear() {
  entries_.clear();
  index_.clear();
  chain_.clear();
}

// The pointer leads into entries_ and is good only until the next RegisterDiff or Clear, as an
// append may move the vector's elements.
const DiffEntry* DiffRegistry::Find(const std::string& name) const {
  const auto it = index_.find(name);
  return it == index_.end() ? nullptr : &entries_[it->second];
}

PendingFinding ClassifyPendingDiff(platform::PackedTime list_time, const diff::DiffHeader& header) {
  // Must come first: a missing list's 0 would otherwise count as older than OTime. With OTime 100
  // and NTime 200, a list time of 50 gives kOthersMissing, 250 kSuperfluous, 200 kAlreadyDone, and
  // 100 or 150 kNone.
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

std::unordered_set<std::string> ReportPendingDiffs(const frame::Settings& settings,
                                                   const DiffRegistry& registry) {
  std::unordered_set<std::string> done;
  for (const DiffEntry& entry : registry.entries()) {
    if (entry.state != DiffState::kNew && entry.state != DiffState::kExamined) continue;
    // Opened before ReportOne so that its line goes to this series' log, and closed again before
    // the next entry, which may belong to another series.
    if (settings.LogOneForEach) log::OpenListLog(diff::SeriesPrefix(entry.name));
    const PendingFinding finding = ReportOne(settings, entry);
    if (finding == PendingFinding::kSuperfluous || finding == PendingFinding::kAlreadyDone)
      done.insert(entry.name);
    if (settings.LogOneForEach) log::CloseListLog();
  }
  return done;
}

}  // namespace kob::update
